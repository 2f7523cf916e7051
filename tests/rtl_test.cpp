/*
 * Pins the number helpers of platform/rtl.h to exact results: random draws, rounding to 64-bit
 * integers, powers and number text. Expected values are either written out or worked out again
 * beside the call, and compared for equality without a tolerance. Draws advance the shared
 * RandSeed, so each test that draws sets it first; the other tests keep no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platform/rtl.h"

namespace orvalis {
namespace {

TEST(RandomSource, FollowsTheLinearCongruentialRecurrenceFromZero) {
    RandSeed = 0;
    // The first draws of the default world: x and y of the first market.
    EXPECT_EQ(Random(770), 0);    // state 1
    // 134775814 * 450 / 2^32 is 14.12, cut to 14: a draw scales the whole 32-bit state to the
    // range instead of taking a remainder.
    EXPECT_EQ(Random(450), 14);   // state 134775814
    // Carries on from the state the two draws above left. In 64 bits neither product below
    // overflows, so the explicit modulo stands for the wrap of a 32-bit state.
    std::uint64_t state = RandSeed;
    for (int i = 0; i < 10000; ++i) {
        state = (state * 134775813u + 1u) % 4294967296u;
        const int n = 1 + i % 1000;
        ASSERT_EQ(Random(n), int(state * std::uint64_t(n) / 4294967296u)) << "draw " << i;
    }
}

TEST(RandomSource, StaysInRangeAndReachesEveryValue) {
    RandSeed = 12345;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int r = Random(3);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 2);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int i = 0; i < 1000; ++i) {
        // The widest range: state * n stays just below 2^63, so the quotient still fits an int and
        // must not come out negative.
        const int r = Random(std::numeric_limits<int>::max());
        ASSERT_GE(r, 0);
    }
    // An empty range gives 0 but still advances the state. The multiplier less one is even, so no
    // state follows itself and the comparison cannot fail by chance.
    const std::uint32_t before = RandSeed;
    EXPECT_EQ(Random(0), 0);
    EXPECT_NE(RandSeed, before) << "every call is one draw";
}

// Values beyond the 64-bit range, infinity included, stop at its nearer end, and NaN gives 0.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const struct {
        long double in;
        std::int64_t out;
    } cases[] = {
        {0.5L, 0},    {1.5L, 2},      {2.5L, 2},      {-0.5L, 0},  {-1.5L, -2}, {-2.5L, -2},
        {0.4999L, 0}, {96.25L, 96},   {97.5L, 98},    {96.5L, 96}, {56.25L, 56}, {-0.51L, -1},
        {1e30L, std::numeric_limits<std::int64_t>::max()},
        {-1e30L, std::numeric_limits<std::int64_t>::min()},
        {INFINITY, std::numeric_limits<std::int64_t>::max()},
        {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << double(c.in);
}

// The inline rounding of Doubles gives what Round gives (and so roundevenl) on every
// kind of double: halves either side of zero, the last fractional doubles below 2^52,
// whole numbers beyond, the ends of the 64-bit range, infinities and NaN.
TEST(Rounding, TheInlineRoundingOfDoublesAgreesWithTheLibrary) {
    // 0.49999999999999994 is the last double below 0.5: adding 0.5 and cutting would give 1, not
    // 0. 2^63 is one past the largest result, while -2^63 is itself the smallest.
    const double cases[] = {
        0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, -0.49999999999999994, 1e-300,
        -1e-300, 4503599627370495.5, -4503599627370495.5, 4503599627370494.5, 0x1p52, 0x1p52 + 1, 0x1p53 + 2,
        2147483647.5, 2147483648.5, -2147483648.5, 3037000499.5, 0x1p62 + 0x1p10, 0x1p63, -0x1p63,
        std::nextafter(0x1p63, 0.0), std::nextafter(-0x1p63, 0.0), std::nextafter(-0x1p63, -1e300), 1e19, -1e19,
        1e300, -1e300, INFINITY, -INFINITY, NAN, -NAN,
    };
    for (const double x : cases) EXPECT_EQ(RoundDouble(x), Round(x)) << x;
    // Distances as the cells take them: every half and its neighbours across the
    // range of the model's roots.
    for (std::int64_t n = 0; n < (std::int64_t(1) << 33); n += 99991) {
        // The step is odd, so n is even and odd by turns and halves go both ways: 0.5 to 0,
        // 99991.5 to 99992.
        for (const double x : {double(n) + 0.5, std::nextafter(double(n) + 0.5, 0.0),
                               std::nextafter(double(n) + 0.5, 1e300), double(n), -(double(n) + 0.5)})
            ASSERT_EQ(RoundDouble(x), Round(x)) << x;
    }
}

TEST(Power, WholeExponentsMultiplyAndOthersUseExpOfLn) {
    EXPECT_EQ(Power(5377.0L, 1.0L), 5377.0L);
    EXPECT_EQ(Power(7.0L, 2.0L), 49.0L);
    EXPECT_EQ(Power(2.0L, -2.0L), 0.25L);
    EXPECT_EQ(Power(3.0L, 0.0L), 1.0L);
    for (const double e : {1.0002, 0.996, 1.026, 0.5}) {
        for (const long double b : {2.0L, 1000.0L, 5377.0L}) {
            // The exponent is widened from the double, as in the call, because 1.0002L is another
            // number and the results must agree to the last bit. 0.5 takes this path too, not a
            // square root.
            const long double expected = expl(static_cast<long double>(e) * logl(b));
            EXPECT_EQ(Power(b, e), expected) << double(b) << "^" << e;
        }
    }
}

TEST(NumberText, IntegersAreBareDecimalDigits) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(10), "10");
    EXPECT_EQ(IntToStr(1000), "1000");
    EXPECT_EQ(IntToStr(-42), "-42");
    // Its magnitude, 2^63, does not fit the signed type, so negating first would overflow.
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberText, RealsUseTheGeneralFormatWithFifteenDigits) {
    const struct {
        long double in;
        const char* point;
    } cases[] = {
        {1 * 0.001L, "0.001"},         {10 * 0.001L, "0.01"},        {93 * 0.001L, "0.093"},
        {100 * 0.001L, "0.1"},         {0 * 0.0002L + 0.996L, "0.996"}, {1 * 0.0002L + 0.996L, "0.9962"},
        {5 * 0.0002L + 0.996L, "0.997"}, {20 * 0.0002L + 0.996L, "1"},  {21 * 0.0002L + 0.996L, "1.0002"},
        {150 * 0.0002L + 0.996L, "1.026"}, {0.0001L, "0.0001"},        {0.00001L, "1E-5"},
        {123456789012345.0L, "123456789012345"}, {1e15L, "1E15"},     {1.5e20L, "1.5E20"},
        {-2.5L, "-2.5"},                {1.0L / 3, "0.333333333333333"},
    };
    // Fifteen digits hide the tiny errors of the sums, so 20 * 0.0002 + 0.996 reads "1". The
    // exponent form starts at 1E-5 and at 1E15, which would need a sixteenth digit.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.in), c.point) << double(c.in);
    EXPECT_EQ(FloatToStr(10 * 0.001L, ','), "0,01");
    EXPECT_EQ(FloatToStr(21 * 0.0002L + 0.996L, ','), "1,0002");
    EXPECT_EQ(FloatToStr(20 * 0.0002L + 0.996L, ','), "1");
}

}  // namespace
}  // namespace orvalis
