// The run-time pieces the program relies on: its random source, rounding, powers and
// the number texts shown in the window.
#pragma once

#include <cstdint>
#include <emmintrin.h>
#include <limits>
#include <string>

namespace orvalis {

// The program's one random source: a 32-bit linear congruential generator. Each draw
// moves the state on (state * 134775813 + 1 mod 2^32). The state a world draws from
// is its run's (TRun, steer/run.h): a seed is the state the run starts its world
// from, kRandSeedStart the program's own, and a seed given over a saved state
// replaces the state saved. Draws come from the calling thread's RandSeed, which a
// run fills with its state for as long as its world draws (TRandomScope), so that
// runs stepped in turns on one thread, or side by side on threads, each draw as
// they would alone. Only the run and Random write it.
inline constexpr std::uint32_t kRandSeedStart = 0;
inline thread_local std::uint32_t RandSeed = kRandSeedStart;

// For its lifetime the calling thread's random source draws from state; at its end
// state holds the state the draws left, and the thread has its own back.
class TRandomScope {
public:
    explicit TRandomScope(std::uint32_t& state) : state_(state), thread_(RandSeed) { RandSeed = state_; }
    ~TRandomScope() {
        state_ = RandSeed;
        RandSeed = thread_;
    }
    TRandomScope(const TRandomScope&) = delete;
    TRandomScope& operator=(const TRandomScope&) = delete;

private:
    std::uint32_t& state_;
    std::uint32_t thread_;
};

// A whole number from 0 to n - 1, (state * n) >> 32 of the moved-on state. One draw
// for every call; n <= 0 gives 0.
int Random(int n);

// The nearest whole number, ties to the even neighbour (0.5 -> 0, 1.5 -> 2,
// -0.5 -> 0). A value beyond the 64-bit range gives the range's end; NaN gives 0.
std::int64_t Round(long double x);

// Round of a Double, inline and without the library: the same result for every
// double. The conversion rounds as the processor's rounding mode says, which the
// program never changes from its start, to the nearest and ties to even.
[[gnu::always_inline]] inline std::int64_t RoundDouble(double x) {
    constexpr double kTop = 9223372036854775808.0;  // 2^63
    if (x != x) return 0;
    if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
    if (x < -kTop) return std::numeric_limits<std::int64_t>::min();
    return _mm_cvtsd_si64(_mm_set_sd(x));
}

// Base raised to Exponent in extended precision: by repeated multiplication when
// Exponent is a whole number of at most 2^31 - 1 in size, exp(Exponent * ln Base)
// otherwise.
long double Power(long double base, long double exponent);
long double IntPower(long double base, std::int64_t exponent);

// Decimal digits, a minus sign for a negative number, no separators.
std::string IntToStr(std::int64_t value);

// The general number format with 15 significant digits: fixed-point notation with
// trailing zeros dropped, scientific ("1E-5", "1.5E20") below 0.0001 and from 10^15 on.
// decimalSeparator stands between the whole and the fractional digits.
std::string FloatToStr(long double value, char decimalSeparator = '.');

}  // namespace orvalis
