// The random draws of the designs and of the bootstrap: a generator whose sequence
// is fixed by this code alone (xoshiro256** seeded through SplitMix64), and bounded
// whole numbers drawn from it without bias, so that a design seed gives the same
// points with any compiler and library.
#pragma once

#include <cstdint>

namespace orvalis::sweep {

class TDraw {
public:
    // The sequence of a seed; streams of one seed are independent of each other.
    explicit TDraw(std::uint64_t seed, std::uint64_t stream = 0);

    std::uint64_t Next();
    // A whole number from 0 to n - 1, every one equally likely; n > 0.
    std::uint64_t Below(std::uint64_t n);

private:
    std::uint64_t s_[4];
};

}  // namespace orvalis::sweep
