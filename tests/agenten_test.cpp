/*
 * Checks one market's defaults, price, jitter and drawing, down to the stored bit or the single
 * pixel. A test sets up a TAgent, calls CalcPrice, Jitter or Draw and reads back the fields,
 * pixels, pen and brush. The jitter tests share the global RandSeed, which they set or peek at
 * before the call, since the expected steps depend on the order of the draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "model/agenten.h"
#include "platform/bitmap.h"
#include "platform/rtl.h"

namespace orvalis {
namespace {

TEST(Market, StartsWithEveryFieldZero) {
    const TAgent m;
    EXPECT_EQ(m.Customers, 0);
    EXPECT_EQ(m.Price, 0.0);
    EXPECT_EQ(m.PositionX(), 0);
    EXPECT_EQ(m.PositionY(), 0);
    EXPECT_EQ(m.Radius(), 0);
    EXPECT_EQ(m.StepX(), 0.0);
    EXPECT_EQ(m.StepY(), 0.0);
    EXPECT_EQ(m.FillColor(), clBlack);
    EXPECT_EQ(m.Number(), 0);
}

// The price is prodKost * customers / customers^exponent: 1000 customers at 0.996 give 100 *
// 1000^0.004, about 102.80. A tolerance of 0 asks for exact equality, which one customer gets
// because its logarithm is 0, and exponent 1 because the count cancels out.
TEST(MarketPrice, FollowsTheCustomerCountThroughReturnsToScale) {
    const struct {
        int customers, prodKost;
        double exponent, price, tolerance;
    } cases[] = {
        {1, 100, 0.996, 100.0, 0},      {1, 100, 1.026, 100.0, 0},    {5377, 100, 1.0, 100.0, 0},
        {1, 7, 1.0212, 7.0, 0},         {1000, 100, 1.0002, 99.86, 0.005},
        {1000, 100, 0.996, 102.80, 0.005}, {5377, 100, 1.026, 79.98, 0.005},
    };
    for (const auto& c : cases) {
        TAgent m;
        m.Customers = c.customers;
        m.CalcPrice(c.prodKost, c.exponent);
        if (c.tolerance == 0)
            EXPECT_EQ(m.Price, c.price) << c.customers << " customers at " << c.exponent;
        else
            EXPECT_NEAR(m.Price, c.price, c.tolerance) << c.customers << " customers at " << c.exponent;
    }
}

TEST(MarketPrice, IsEvaluatedInExtendedPrecision) {
    // Plain double arithmetic gives another stored price for many counts.
    int differ = 0;
    for (int customers = 2; customers <= 6000; ++customers) {
        TAgent m;
        m.Customers = customers;
        m.CalcPrice(100, 1.0002);
        // The quotient comes before the factor 100, and only the end result is rounded to double.
        // The exponent is the double 1.0002 widened; 1.0002L would differ in its low bits.
        const long double ext = customers / expl(static_cast<long double>(1.0002) * logl(customers)) * 100;
        ASSERT_EQ(m.Price, static_cast<double>(ext)) << customers;
        differ += m.Price != customers / std::exp(1.0002 * std::log(double(customers))) * 100.0;
    }
    EXPECT_GT(differ, 0);
}

TEST(MarketPrice, ChangesThePriceOnly) {
    TAgent m;
    m.Customers = 321;
    m.SetPositionX(5);
    m.SetPositionY(6);
    m.SetRadius(3);
    m.SetStepX(1.5);
    m.SetStepY(-2.5);
    m.SetFillColor(clTeal);
    m.SetNumber(4);
    // 321 customers at 1.01 give about 235.98, so a price other than 250 shows that the formula
    // ran.
    m.CalcPrice(250, 1.01);
    EXPECT_NE(m.Price, 250.0);
    EXPECT_EQ(m.Customers, 321);
    EXPECT_EQ(m.PositionX(), 5);
    EXPECT_EQ(m.PositionY(), 6);
    EXPECT_EQ(m.Radius(), 3);
    EXPECT_EQ(m.StepX(), 1.5);
    EXPECT_EQ(m.StepY(), -2.5);
    EXPECT_EQ(m.FillColor(), clTeal);
    EXPECT_EQ(m.Number(), 4);
}

// The next draws of Random(3), without using them up.
std::vector<int> PeekDraws(int n) {
    // Random moves RandSeed on, so the old state is put back and the code under test meets these
    // same draws.
    const std::uint32_t saved = RandSeed;
    std::vector<int> d;
    for (int i = 0; i < n; ++i) d.push_back(Random(3) - 1);
    RandSeed = saved;
    return d;
}

TEST(MarketJitter, StepsEachComponentByADrawInTheOrderXYXY) {
    for (const std::uint32_t seed : {0u, 1u, 77u, 4000000000u}) {
        RandSeed = seed;
        TAgent m;
        m.SetStepX(-1);
        m.SetStepY(1);
        // Two calls use four draws: d[0] and d[2] go to X, d[1] and d[3] to Y. With factor 1.0 the
        // sums are small whole numbers, so exact comparison holds.
        const auto d = PeekDraws(4);
        m.Jitter(1.0);
        EXPECT_EQ(m.StepX(), -1.0 + d[0]);
        EXPECT_EQ(m.StepY(), 1.0 + d[1]);
        m.Jitter(1.0);
        EXPECT_EQ(m.StepX(), -1.0 + d[0] + d[2]);
        EXPECT_EQ(m.StepY(), 1.0 + d[1] + d[3]);
    }
}

TEST(MarketJitter, ScalesTheSumByTheFactorInExtendedPrecision) {
    // Find a state whose next draw is +1.
    RandSeed = 0;
    while (PeekDraws(1)[0] != 1) Random(3);
    TAgent m;
    m.SetStepX(2.5);
    // The draw is added before scaling: (2.5 + 1) * 1.0001 = 3.50035. Scaling the old step alone
    // would give 3.50025.
    m.Jitter(1.0001);
    EXPECT_NEAR(m.StepX(), 3.50035, 1e-12);
    EXPECT_EQ(m.StepX(), static_cast<double>((1.0L + 2.5L) * static_cast<long double>(1.0001)));
}

TEST(MarketJitter, TakesTwoDrawsPerCall) {
    RandSeed = 99;
    TAgent m;
    m.Jitter(1.0001);
    m.Jitter(1.0001);
    const std::uint32_t after = RandSeed;
    // Two calls of two draws must leave the state where four plain draws from 99 leave it.
    RandSeed = 99;
    for (int i = 0; i < 4; ++i) Random(3);
    EXPECT_EQ(after, RandSeed);
}

TEST(MarketPalette, HoldsTheTenColoursAndDistinctOnesBeyond) {
    const TColor expected[] = {0xF0CAA6, 0xFF0000, 0x00FFFF, 0x008000, 0x808000,
                               0x800000, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x800080};
    std::set<TColor> seen;
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(kMarketPalette[n], expected[n]) << n;
        EXPECT_EQ(ExtendedMarketColor(n), expected[n]) << n;
    }
    for (int n = 0; n < 200; ++n) seen.insert(ExtendedMarketColor(n));
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_FALSE(seen.count(clRed));
    EXPECT_FALSE(seen.count(clBlack));
}

struct DrawnMarket {
    explicit DrawnMarket(int number, TColor before = clBlack) : bmp(200, 100) {
        m.SetPositionX(100);
        m.SetPositionY(50);
        m.SetRadius(3);
        m.SetNumber(number);
        m.SetFillColor(before);
        // Draw gets a pen that is too wide and invisible, so the outlines come out right only if
        // it sets width and style itself.
        bmp.Canvas().Pen.Width = 3;
        bmp.Canvas().Pen.Style = psClear;
        m.Draw(bmp.Canvas());
    }
    TAgent m;
    TBitmap bmp;
};

// The disc reaches Radius from the centre and the ring 2 more: 100 - 3 = 97 and 100 - 5 = 95.
// Right and bottom bounds are exclusive, so the ring's last column is 104 and the disc's 102.
TEST(MarketDraw, PaintsADiscInsideARedRingWithTheBoxesOfItsRadius) {
    const DrawnMarket d(4);
    const TBitmap& b = d.bmp;
    // The ring's box is (95, 45, 105, 55), the disc's (97, 47, 103, 53).
    EXPECT_EQ(b.Pixel(98, 45), clGreen) << "ring outline, top row";
    EXPECT_EQ(b.Pixel(97, 45), clWhite);
    EXPECT_EQ(b.Pixel(95, 50), clGreen) << "ring outline, left";
    EXPECT_EQ(b.Pixel(104, 50), clGreen) << "ring outline, right (bound 105 exclusive)";
    EXPECT_EQ(b.Pixel(105, 50), clWhite);
    EXPECT_EQ(b.Pixel(100, 54), clGreen) << "ring outline, bottom row";
    EXPECT_EQ(b.Pixel(100, 55), clWhite);
    EXPECT_EQ(b.Pixel(96, 50), clRed) << "the red band";
    EXPECT_EQ(b.Pixel(103, 50), clRed);
    EXPECT_EQ(b.Pixel(97, 50), clGreen) << "disc outline";
    EXPECT_EQ(b.Pixel(102, 50), clGreen);
    EXPECT_EQ(b.Pixel(99, 47), clGreen);
    EXPECT_EQ(b.Pixel(100, 52), clGreen);
    EXPECT_EQ(b.Pixel(98, 50), clTeal) << "the disc";
    EXPECT_EQ(b.Pixel(100, 49), clTeal);
}

// Draw writes the palette colour back into the market for 0 to 9, so FillColor changes along with
// the pixel. For 10 and -1 the colour set before stays, even black.
TEST(MarketDraw, TakesThePaletteColourOnlyForNumbersZeroToNine) {
    const struct {
        int number;
        TColor before, after;
    } cases[] = {
        {4, clLime, clTeal}, {0, clBlack, clSkyBlue}, {9, clWhite, clPurple},
        {10, clMaroon, clMaroon}, {-1, clOlive, clOlive}, {10, clBlack, clBlack},
    };
    for (const auto& c : cases) {
        const DrawnMarket d(c.number, c.before);
        EXPECT_EQ(d.m.FillColor(), c.after) << c.number;
        EXPECT_EQ(d.bmp.Pixel(100, 50), c.after) << c.number << ": the disc's colour";
        EXPECT_EQ(d.bmp.Pixel(96, 50), clRed) << c.number;
    }
}

TEST(MarketDraw, LeavesAGreenSolidThinPenAndItsColourInTheBrush) {
    for (const int number : {3, 10}) {
        const DrawnMarket d(number, clNavy);
        TBitmap& b = const_cast<TBitmap&>(d.bmp);
        EXPECT_EQ(b.Canvas().Pen.Color, clGreen);
        EXPECT_EQ(b.Canvas().Pen.Style, psSolid);
        EXPECT_EQ(b.Canvas().Pen.Width, 1);
        EXPECT_EQ(b.Canvas().Brush.Color, d.m.FillColor());
    }
}

TEST(MarketDraw, IsClippedAtThePictureEdge) {
    TBitmap b(10, 10);
    TAgent m;
    m.SetRadius(3);
    m.SetPositionX(0);
    m.SetPositionY(9);
    // The ring's box is (-5, 4, 5, 14) on a 10 by 10 picture, so column 4 in row 9 is its right
    // outline. Number is still 0, hence the sky blue centre.
    m.Draw(b.Canvas());
    EXPECT_EQ(b.Pixel(0, 9), clSkyBlue);
    EXPECT_EQ(b.Pixel(4, 9), clGreen);
}

}  // namespace
}  // namespace orvalis
