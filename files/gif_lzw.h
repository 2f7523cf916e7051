// A GIF image's LZW data: the code size byte, the codes in sub-blocks of up to 255
// bytes and the empty block that ends them. The codes are the ones giflib writes for
// the same pixels (a clear code first, a clear code whenever the table has reached
// code 4095, the code width raised when a code no longer fits), so the bytes are
// too. Pictures of few colours (the world's have 16 or fewer per frame) index their
// strings directly; others hash them into a table small enough for the nearest cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

class TGifLzw {
public:
    // Appends the data of count pixels, each an index below 2^bits (1 ... 8), to out.
    void Encode(const std::uint8_t* pixels, std::size_t count, int bits, std::string& out);

    // The jump tables below have 2^kJumpBits and 2^kQuadBits slots.
    static constexpr unsigned kJumpBits = 13;
    static constexpr unsigned kQuadBits = 15;

private:
    // The strings made so far, each as a string one shorter (its code) and a pixel,
    // hashed: (code << 8 | pixel) << 12 | the string's code; kFree where none is.
    static constexpr std::size_t kSlots = 8192;
    static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(kSlots, kFree);

    // Four pixels at once: from a string's code and the next four pixels to the code
    // of the string they extend it to, where all four are in the table. A jump only
    // saves steps; one that is overwritten costs the steps again. For pixels of 6 to
    // 8 bits, as they are:
    struct TJump {
        std::uint32_t Word = 0;    // the four pixels, as they lie in memory
        std::uint16_t From = 0;    // the string's code + 1; 0: no jump
        std::uint16_t To = 0;
    };
    std::vector<TJump> jumps_ = std::vector<TJump>(std::size_t(1) << kJumpBits);
    class TWordJumps;
    // For pixels of up to 5 bits a jump takes 4 bytes: the four pixels packed in
    // 16 or 20 bits, the code above them (0: no jump). The slot is the string's code
    // xor a hash of the pixels, so the pixels and the slot give the code back and
    // only the pixels need comparing. Small entries buy slots: two jumps taken often
    // that share a slot undo each other over and over, which costs more than a table
    // beyond the nearest cache.
    std::vector<std::uint32_t> quads_ = std::vector<std::uint32_t>(std::size_t(1) << kQuadBits, 0);

    template <class Jumps>
    void EncodeWith(Jumps jumps, const std::uint8_t* pixels, std::size_t count, unsigned codeBits, std::string& out);

    // For pixels of up to kDirectBits bits, the strings by code << bits | pixel
    // instead: one look-up, no probing. 0 where there is none (no string has code 0
    // as its own); the places set, to clear them when the table starts afresh.
    static constexpr unsigned kDirectBits = 5;
    std::vector<std::uint16_t> children_ = std::vector<std::uint16_t>(std::size_t(4096) << kDirectBits, 0);
    std::vector<std::uint32_t> made_;
};

}  // namespace orvalis
