#include "platform/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace orvalis {

namespace {

constexpr unsigned kCodeBits = 12;
constexpr unsigned kCodeMask = (1u << kCodeBits) - 1;
// The code at which the table starts afresh.
constexpr unsigned kLastCode = 4095;

// Codes packed from the least significant bit on, in sub-blocks of 255 bytes.
class TCodeSink {
public:
    explicit TCodeSink(std::string& out) : out_(out) {}
    void Put(unsigned code, unsigned width) {
        bits_ |= std::uint64_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            Byte(std::uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // The bits left as a last byte, the last block and the empty one.
    void Finish() {
        if (count_ > 0) Byte(std::uint8_t(bits_));
        if (fill_ > 0) Flush();
        out_.push_back('\0');
    }

private:
    void Byte(std::uint8_t b) {
        block_[++fill_] = b;
        if (fill_ == 255) Flush();
    }
    void Flush() {
        block_[0] = std::uint8_t(fill_);
        out_.append(reinterpret_cast<const char*>(block_), std::size_t(fill_) + 1);
        fill_ = 0;
    }

    std::string& out_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned fill_ = 0;
    std::uint8_t block_[256];
};

}  // namespace

void TGifLzw::Encode(const std::uint8_t* pixels, std::size_t count, int bits, std::string& out) {
    const unsigned codeBits = unsigned(std::max(2, bits));
    out.push_back(char(codeBits));
    const unsigned clear = 1u << codeBits, end = clear + 1;
    unsigned running = end + 1, width = codeBits + 1, limit = 1u << width;
    TCodeSink sink(out);
    // The width grows once the next code to be made no longer fits.
    auto put = [&](unsigned code) {
        sink.Put(code, width);
        if (running >= limit && code <= kLastCode) limit = 1u << ++width;
    };
    std::uint32_t* slots = slots_.data();
    TJump* jumps = jumps_.data();
    const bool direct = codeBits <= kDirectBits;
    std::uint16_t* children = children_.data();
    auto startTable = [&] {
        for (const std::uint32_t at : made_) children[at] = 0;
        made_.clear();
        if (!direct) std::fill(slots, slots + kSlots, kFree);
        std::fill(jumps, jumps + kJumps, TJump{});
    };
    startTable();
    put(clear);
    unsigned code = count > 0 ? pixels[0] : 0;
    // The codes before the last pixels taken one by one, as long as each extended
    // the string: after four, the four steps are one jump.
    unsigned before[4] = {0, 0, 0, 0};
    int steps = 0;
    std::size_t i = 1;
    while (i < count) {
        // After a jump missed, the string is likely to end within four pixels: they
        // are taken one by one before the next jump is tried.
        if ((steps & 3) == 0 && count - i >= 4) {
            std::uint32_t word;
            std::memcpy(&word, pixels + i, 4);
            const TJump& j = jumps[JumpSlot(code, word)];
            if (j.Word == word && j.From == code + 1) {
                code = j.To;
                i += 4;
                steps = 0;
                continue;
            }
        }
        // The string extended by the next pixel, or where it would go.
        std::size_t at;
        unsigned child = 0;
        if (direct) {
            at = std::size_t(code) << codeBits | pixels[i];
            child = children[at];
        } else {
            const std::uint32_t key = std::uint32_t(code) << 8 | pixels[i];
            at = (key * 0x9E3779B1u) >> 19;
            std::uint32_t slot;
            while ((slot = slots[at]) != kFree && (slot >> kCodeBits) != key) at = (at + 1) & (kSlots - 1);
            if (slot != kFree) child = slot & kCodeMask;
        }
        if (child != 0) {
            before[i & 3] = code;
            code = child;
            if (++steps >= 4) {
                // The strings only grow until the table starts afresh: the jump holds.
                const unsigned from = before[(i - 3) & 3];
                std::uint32_t word;
                std::memcpy(&word, pixels + i - 3, 4);
                jumps[JumpSlot(from, word)] = {word, std::uint16_t(from + 1), std::uint16_t(code)};
            }
            ++i;
            continue;
        }
        const unsigned parent = code;
        put(code);
        code = pixels[i];
        steps = 0;
        if (running >= kLastCode) {
            put(clear);
            running = end + 1;
            width = codeBits + 1;
            limit = 1u << width;
            startTable();
        } else if (direct) {
            children[at] = std::uint16_t(running++);
            made_.push_back(std::uint32_t(at));
        } else {
            slots[at] = (std::uint32_t(parent) << 8 | pixels[i]) << kCodeBits | running++;
        }
        ++i;
    }
    put(code);
    put(end);
    sink.Finish();
}

}  // namespace orvalis
