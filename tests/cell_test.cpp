/*
 * Checks a cell on its own: its initial values, the distances it measures and the square it
 * paints. Distances are compared with hand-worked values and with testing::NearestDistance, from
 * ordinary field offsets up to the extremes of 32-bit coordinates. MarketsAt builds the market
 * lists for NextMarkt, whose tests fix both what it writes and what it must leave alone. The
 * drawing tests read single pixels at the edges of the square.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "model/cell.h"
#include "platform/bitmap.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(Cell, StartsWithEveryFieldZero) {
    const TCell c;
    EXPECT_EQ(c.ChosenMarkt, 0);
    EXPECT_EQ(c.MarktDist.Length(), 0u);
    EXPECT_EQ(c.PositionX(), 0);
    EXPECT_EQ(c.PositionY(), 0);
    EXPECT_EQ(c.ReihPosY(), 0);
    EXPECT_EQ(c.SpaltPosX(), 0);
    EXPECT_EQ(c.StepX(), 0.0);
    EXPECT_EQ(c.StepY(), 0.0);
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(c.FillColor(), clBlack);
    EXPECT_EQ(c.State(), 0);
    EXPECT_EQ(c.Passed(), 0);
    EXPECT_EQ(c.Distance(), 0);
    EXPECT_EQ(c.MaxRente(), 0);
}

TEST(CellDistance, IsTheEuclideanDistanceRoundedToWholePixels) {
    // Rounded to the nearest, not cut off: (2, 1) gives 2.24 and so 2, while (2, 2) gives 2.83 and
    // so 3. (760, 440) gives the root of 771200, about 878.18, and so 878.
    const struct {
        int dx, dy;
        std::int64_t d;
    } cases[] = {{0, 0, 0},  {3, 4, 5},  {-3, -4, 5}, {1, 1, 1},    {2, 1, 2},
                 {2, 2, 3},  {8, 8, 11}, {16, 8, 18}, {-16, 8, 18}, {760, 440, 878}};
    TCell c;
    // A position away from the origin, with x and y different, shows that the distance is taken
    // from the cell and not from (0, 0).
    c.SetPositionX(100);
    c.SetPositionY(200);
    for (const auto& k : cases) EXPECT_EQ(c.DistanceTo(100 + k.dx, 200 + k.dy), k.d) << k.dx << ", " << k.dy;
}

TEST(CellDistance, HoldsForAnyTwo32BitPoints) {
    // Each pair lies more than kMax apart, some only just: from x = -4 to kMax is 2147483651, four
    // above the limit.
    const struct {
        std::int32_t cx, cy, x, y;
    } cases[] = {
        {kMin, kMin, kMax, kMax}, {kMax, kMax, kMin, kMin}, {-4, 4, kMax, 4},    {4, 4, kMin, kMin},
        {764, 444, kMax, kMin},   {0, 0, kMax, kMax},       {kMin, 0, kMax, 0},  {12, 20, 12, kMin},
    };
    for (const auto& k : cases) {
        TCell c;
        c.SetPositionX(k.cx);
        c.SetPositionY(k.cy);
        // Widened before the subtraction, because kMax - kMin is 4294967295 and would overflow in
        // 32 bits.
        const std::int64_t dx = std::int64_t(k.x) - k.cx, dy = std::int64_t(k.y) - k.cy;
        const std::int64_t d = c.DistanceTo(k.x, k.y);
        EXPECT_GT(d, std::int64_t(kMax)) << "beyond the 32-bit range";
        EXPECT_EQ(d, testing::NearestDistance(dx, dy)) << k.cx << "," << k.cy << " to " << k.x << "," << k.y;
    }
}

TEST(CellDistance, AgreesWithExactRootsOverTheField) {
    TCell c;
    c.SetPositionX(0);
    c.SetPositionY(0);
    // Steps of 7 in x keep the number of pairs near 211,000. ASSERT stops at the first mismatch
    // instead of printing thousands.
    for (int dx = -800; dx <= 800; dx += 7)
        for (int dy = -460; dy <= 460; ++dy)
            ASSERT_EQ(c.DistanceTo(dx, dy), testing::NearestDistance(dx, dy)) << dx << ", " << dy;
}

// Makes one agent for each point, in the order given; that order matters, as NextMarkt stores its
// distances by list index. The returned vector owns the agents.
std::vector<std::unique_ptr<TAgent>> MarketsAt(std::initializer_list<std::pair<int, int>> points) {
    std::vector<std::unique_ptr<TAgent>> list;
    for (const auto& [x, y] : points) {
        list.push_back(std::make_unique<TAgent>());
        list.back()->SetPositionX(x);
        list.back()->SetPositionY(y);
    }
    return list;
}

TEST(CellNextMarkt, WithAnEmptyListSetsDistanceAndLeavesTheArray) {
    TCell c;
    c.MarktDist.SetLength(3);
    c.MarktDist[0] = 7;
    c.MarktDist[1] = 8;
    c.MarktDist[2] = 9;
    const TDynArray<double> before = c.MarktDist;
    c.NextMarkt({});
    // A new cell has distance 0, so kMax can only come from the call.
    EXPECT_EQ(c.Distance(), kMax);
    EXPECT_EQ(c.MarktDist, before);
}

TEST(CellNextMarkt, StoresTheDistanceToEveryMarketInListOrder) {
    TCell c;
    c.SetPositionX(4);
    c.SetPositionY(4);
    c.ChosenMarkt = 2;
    c.SetFillColor(clAqua);
    // Seen from (4, 4) the offsets are (3, 4), (0, 0) and (16, 8), so the distances are 5, 0 and
    // 17.89, rounded to 18.
    const auto list = MarketsAt({{7, 8}, {4, 4}, {20, 12}});
    c.MarktDist.SetLength(4);
    // One entry more than there are markets; 42.5 cannot be mistaken for a distance, since those
    // are whole numbers.
    c.MarktDist[3] = 42.5;
    c.NextMarkt(list);
    // NextMarkt does not leave the nearest distance here, even with markets in the list: it resets
    // the field to kMax and fills only the array.
    EXPECT_EQ(c.Distance(), kMax);
    ASSERT_EQ(c.MarktDist.Length(), 4u);
    EXPECT_EQ(c.MarktDist[0], 5.0);
    EXPECT_EQ(c.MarktDist[1], 0.0);
    EXPECT_EQ(c.MarktDist[2], 18.0);
    EXPECT_EQ(c.MarktDist[3], 42.5) << "entries beyond the list stay";
    // The call measures but does not choose: the chosen market and the colour stay as they were.
    EXPECT_EQ(c.ChosenMarkt, 2);
    EXPECT_EQ(c.FillColor(), clAqua);
}

TEST(CellDraw, PaintsASquareOfTwiceItsSizeOutlinedBlack) {
    TBitmap b(20, 20);
    // A pen that is wrong in width and colour, to show that Draw sets its own and does not rely on
    // what the canvas had.
    b.Canvas().Pen.Width = 4;
    b.Canvas().Pen.Color = clLime;
    TCell c;
    c.SetPositionX(10);
    c.SetPositionY(8);
    // The size is half the side: 10 - 5 to 10 + 5 across and 8 - 5 to 8 + 5 down.
    c.SetSize(5);
    c.SetFillColor(clTeal);
    c.Draw(b.Canvas());
    // From (5, 3) to (14, 12), the right and bottom bounds exclusive.
    EXPECT_EQ(b.Pixel(5, 3), clBlack);
    EXPECT_EQ(b.Pixel(14, 12), clBlack);
    EXPECT_EQ(b.Pixel(15, 12), clWhite);
    EXPECT_EQ(b.Pixel(14, 13), clWhite);
    EXPECT_EQ(b.Pixel(4, 3), clWhite);
    EXPECT_EQ(b.Pixel(6, 4), clTeal);
    EXPECT_EQ(b.Pixel(13, 11), clTeal);
    // Draw does not restore the pen and brush, so whatever is drawn next on this canvas starts
    // with these settings.
    EXPECT_EQ(b.Canvas().Pen.Width, 1);
    EXPECT_EQ(b.Canvas().Pen.Color, clBlack);
    EXPECT_EQ(b.Canvas().Brush.Color, clTeal);
}

TEST(CellDraw, IsClippedAtTheCornerCell) {
    TBitmap b(12, 12);
    TCell c;
    c.SetPositionX(4);
    c.SetPositionY(4);
    c.SetSize(5);
    c.SetFillColor(clYellow);
    c.Draw(b.Canvas());  // the rectangle (-1, -1) to (9, 9)
    // The left and top edges lie at -1, off the bitmap, so the corner shows the fill.
    EXPECT_EQ(b.Pixel(0, 0), clYellow);
    EXPECT_EQ(b.Pixel(7, 7), clYellow);
    // The right edge is column 8, the last one before the exclusive bound 9.
    EXPECT_EQ(b.Pixel(8, 0), clBlack);
    EXPECT_EQ(b.Pixel(0, 8), clBlack);
    EXPECT_EQ(b.Pixel(9, 9), clWhite);
}

}  // namespace
}  // namespace orvalis
