/*
 * Holds the random draw, rounding, powers and number texts. Random advances the shared RandSeed,
 * so the order of calls decides the values; the other functions keep no state. Power hands whole
 * exponents to IntPower, and both text functions format into a stack buffer through to_chars.
 */
#include "platform/rtl.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvalis {

std::uint32_t RandSeed = kRandSeedStart;

int Random(int n) {
    RandSeed = RandSeed * 134775813u + 1u;
    if (n <= 0) return 0;
    // Scales the state to 0 ... n - 1 without a division: from state 0, two calls of Random(100)
    // give 0, then 3 (state 134775814).
    return int((std::uint64_t(RandSeed) * std::uint64_t(n)) >> 32);
}

std::int64_t Round(long double x) {
    if (std::isnan(x)) return 0;
    const long double r = roundevenl(x);
    constexpr long double kTop = 9223372036854775808.0L;  // 2^63
    if (r >= kTop) return std::numeric_limits<std::int64_t>::max();
    // Strictly below, since -2^63 itself still fits; the infinities end in these two tests as
    // well.
    if (r < -kTop) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(r);
}

long double IntPower(long double base, std::int64_t exponent) {
    const bool negative = exponent < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart.
    std::uint64_t n = negative ? 0 - std::uint64_t(exponent) : std::uint64_t(exponent);
    long double result = 1.0L;
    while (n != 0) {
        // One squaring per binary digit: exponent 5 (101) multiplies in base and base^4.
        if (n & 1u) result *= base;
        n >>= 1;
        if (n != 0) base *= base;
    }
    return negative ? 1.0L / result : result;
}

long double Power(long double base, long double exponent) {
    constexpr long double kMaxWhole = 2147483647.0L;
    if (exponent == truncl(exponent) && fabsl(exponent) <= kMaxWhole)
        return IntPower(base, std::int64_t(exponent));
    // A negative base gives NaN here, as it has no real logarithm.
    return expl(exponent * logl(base));
}

std::string IntToStr(std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string FloatToStr(long double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string digits(buf, res.ptr);
    // to_chars writes "1e-05" and "1e+15"; the general format writes "1E-5" and "1E15".
    std::string exponent;
    if (const auto e = digits.find('e'); e != std::string::npos) {
        std::string power = digits.substr(e + 1);
        digits.erase(e);
        const bool minus = !power.empty() && power[0] == '-';
        if (!power.empty() && (power[0] == '-' || power[0] == '+')) power.erase(0, 1);
        power.erase(0, power.find_first_not_of('0'));
        exponent = std::string("E") + (minus ? "-" : "") + power;
    }
    if (const auto dot = digits.find('.'); dot != std::string::npos) digits[dot] = decimalSeparator;
    return digits + exponent;
}

}  // namespace orvalis
