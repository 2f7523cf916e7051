/*
 * Produces a repeatable sequence of 64-bit numbers from a seed and a stream. The constructor fills
 * the four state words through SplitMix, Next steps them, and Below scales Next to a range.
 */
#include "tools/sweep/draw.h"

namespace orvalis::sweep {

namespace {

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// k must be 1 to 63, as a shift by 64 is undefined.
constexpr std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

TDraw::TDraw(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = seed ^ (stream * 0xd1b54a32d192ed03ull);
    SplitMix(x);  // the stream's own start, away from the seed's
    for (auto& s : s_) s = SplitMix(x);
}

std::uint64_t TDraw::Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

std::uint64_t TDraw::Below(std::uint64_t n) {
    // Lemire's multiply-and-shift, drawing again in the few cases that would favour
    // some numbers.
    unsigned __int128 m = static_cast<unsigned __int128>(Next()) * n;
    std::uint64_t low = static_cast<std::uint64_t>(m);
    if (low < n) {
        // This is 2^64 mod n, 4 for n = 6; refusing low parts below it leaves each result equally
        // many draws. It is below n, so the division is skipped when low >= n.
        const std::uint64_t threshold = -n % n;
        while (low < threshold) {
            m = static_cast<unsigned __int128>(Next()) * n;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

}  // namespace orvalis::sweep
