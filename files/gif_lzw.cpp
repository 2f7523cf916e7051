#include "files/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace orvalis {

namespace {

constexpr unsigned kCodeBits = 12;
constexpr unsigned kCodeMask = (1u << kCodeBits) - 1;
// The code at which the table starts afresh.
constexpr unsigned kLastCode = 4095;
constexpr std::size_t kJumpSlots = std::size_t(1) << TGifLzw::kJumpBits;
constexpr std::size_t kQuadSlots = std::size_t(1) << TGifLzw::kQuadBits;
static_assert(kQuadSlots > kLastCode, "a slot for every code");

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

// The jumps of pixels of up to Bits (4 or 5) bits, 4 bytes each: the four pixels
// packed in 4 * Bits bits, the code above them.
template <unsigned Bits>
class TPackedJumps {
public:
    explicit TPackedJumps(std::uint32_t* table) : table_(table) {}
    void Clear() { std::fill(table_, table_ + kQuadSlots, 0u); }
    unsigned Find(unsigned code, const std::uint8_t* p) const {
        const std::uint32_t key = Key(p), e = table_[Slot(code, key)];
        return (e & kKeyMask) == key ? e >> kKeyBits : 0;
    }
    void Set(unsigned from, const std::uint8_t* p, unsigned to) {
        const std::uint32_t key = Key(p);
        table_[Slot(from, key)] = key | std::uint32_t(to) << kKeyBits;
    }

private:
    static constexpr unsigned kKeyBits = 4 * Bits;
    static constexpr std::uint32_t kKeyMask = (1u << kKeyBits) - 1, kPixel = (1u << Bits) - 1;
    static_assert(kKeyBits + kCodeBits <= 32, "a key and a code in 4 bytes");
    // The four bytes' low Bits bits side by side, the first pixel lowest.
    static std::uint32_t Key(const std::uint8_t* p) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        return (word & kPixel) | (word >> (8 - Bits) & kPixel << Bits) | (word >> (16 - 2 * Bits) & kPixel << 2 * Bits) |
               (word >> (24 - 3 * Bits) & kPixel << 3 * Bits);
    }
    // The code (below 4096, within the slots) xor a hash: distinct codes, distinct slots.
    static std::size_t Slot(unsigned code, std::uint32_t key) {
        return ((key * 0x9E3779B1u) >> (32 - TGifLzw::kQuadBits)) ^ code;
    }
    std::uint32_t* table_;
};

}  // namespace

// The jumps keyed by a string's code and the memory word of the next four pixels.
class TGifLzw::TWordJumps {
public:
    explicit TWordJumps(TJump* table) : table_(table) {}
    void Clear() { std::fill(table_, table_ + kJumpSlots, TJump{}); }
    // The code of the string that code becomes with the four pixels at p; 0: none known.
    unsigned Find(unsigned code, const std::uint8_t* p) const {
        const std::uint32_t word = Word(p);
        const TJump& j = table_[Slot(code, word)];
        return j.Word == word && j.From == code + 1 ? j.To : 0;
    }
    void Set(unsigned from, const std::uint8_t* p, unsigned to) {
        const std::uint32_t word = Word(p);
        table_[Slot(from, word)] = {word, std::uint16_t(from + 1), std::uint16_t(to)};
    }

private:
    static std::uint32_t Word(const std::uint8_t* p) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        return word;
    }
    static std::size_t Slot(unsigned code, std::uint32_t word) {
        return ((word * 0x9E3779B1u) ^ (code * 0x85EBCA6Bu)) >> (32 - kJumpBits);
    }
    TJump* table_;
};

void TGifLzw::Encode(const std::uint8_t* pixels, std::size_t count, int bits, std::string& out) {
    const unsigned codeBits = unsigned(std::max(2, bits));
    if (codeBits <= 4)
        EncodeWith(TPackedJumps<4>(quads_.data()), pixels, count, codeBits, out);
    else if (codeBits == 5)
        EncodeWith(TPackedJumps<5>(quads_.data()), pixels, count, codeBits, out);
    else
        EncodeWith(TWordJumps(jumps_.data()), pixels, count, codeBits, out);
}

template <class Jumps>
void TGifLzw::EncodeWith(Jumps jumps, const std::uint8_t* pixels, std::size_t count, unsigned codeBits,
                         std::string& out) {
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
    const bool direct = codeBits <= kDirectBits;
    std::uint16_t* children = children_.data();
    auto startTable = [&] {
        for (const std::uint32_t at : made_) children[at] = 0;
        made_.clear();
        if (!direct) std::fill(slots, slots + kSlots, kFree);
        jumps.Clear();
    };
    startTable();
    put(clear);
    unsigned code = count > 0 ? pixels[0] : 0;
    // The codes before the last pixels taken one by one, as long as each extended
    // the string: after four, the four steps are one jump. No jump leads to a
    // string of one pixel, so a found jump is never code 0.
    unsigned before[4] = {0, 0, 0, 0};
    int steps = 0;
    std::size_t i = 1;
    while (i < count) {
        // After a jump missed, the string is likely to end within four pixels: they
        // are taken one by one before the next jump is tried.
        if ((steps & 3) == 0 && count - i >= 4) {
            if (const unsigned to = jumps.Find(code, pixels + i)) {
                code = to;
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
                jumps.Set(before[(i - 3) & 3], pixels + i - 3, code);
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
