// The run-time pieces the program relies on: its random source, rounding, powers and
// the number texts shown in the window.
#pragma once

#include <cstdint>
#include <emmintrin.h>
#include <limits>
#include <string>

namespace orvalis {

// The program's one random source: a 32-bit linear congruential generator whose
// state starts at kRandSeedStart. Each draw moves the state on (state * 134775813 + 1
// mod 2^32). A restart of the world sets it back to its start; a seed of the headless
// tools is a start state set before the world is set up, kRandSeedStart being the
// program's own. Each thread has its own state, so that worlds run side by side on
// threads draw as each would alone.
inline constexpr std::uint32_t kRandSeedStart = 0;
inline thread_local std::uint32_t RandSeed = kRandSeedStart;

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
