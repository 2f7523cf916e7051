/*
 * Checks what a world holds straight after FormCreate: the grid and its bounds, the markets with
 * their draws, prices and colours, and the two bitmaps the first drawing leaves. One test then
 * runs frames and checks what FormDestroy keeps. FreshWorld sets the global RandSeed to 0 before
 * it builds the world, so a test can put the seed back to 0 and repeat the draws to predict a
 * market. Each new world moves that shared seed, so it has to be read before another is made.
 */
#include <gtest/gtest.h>

#include <set>

#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;

TEST(WorldSetup, CoversTheDefaultPictureWith56RowsOf96Cells) {
    FreshWorld f;
    const TWorld& w = f.world;
    EXPECT_EQ(w.RowCount, 56);
    EXPECT_EQ(w.ColCount, 96);
    EXPECT_EQ(w.Cells().All().size(), 5376u);
    EXPECT_EQ(w.Cells()[0][0].PositionX(), 4);
    EXPECT_EQ(w.Cells()[0][0].PositionY(), 4);
    EXPECT_EQ(w.Cells()[55][95].PositionX(), 764);
    EXPECT_EQ(w.Cells()[55][95].PositionY(), 444);
    // Centres lie 8 pixels apart and start at 4, so column 95 is at 8 * 95 + 4 = 764 and row 55 at
    // 444. No frame has run yet, which is why the list of market distances is still empty.
    for (int row = 0; row < w.RowCount; ++row) {
        for (int col = 0; col < w.ColCount; ++col) {
            const TCell& c = w.Cells()[row][col];
            ASSERT_EQ(c.PositionX(), 8 * col + 4);
            ASSERT_EQ(c.PositionY(), 8 * row + 4);
            ASSERT_EQ(c.ReihPosY(), row);
            ASSERT_EQ(c.SpaltPosX(), col);
            ASSERT_EQ(c.Size(), 5);
            ASSERT_EQ(c.State(), 99);
            ASSERT_EQ(c.FillColor(), clBlack);
            ASSERT_EQ(c.MarktDist.Length(), 0u);
        }
    }
    // The bounds are not symmetric: right and bottom are the picture's size less 5 (770 - 5 = 765,
    // 450 - 5 = 445), while left is 2 and top is 0.
    EXPECT_EQ(w.BoundLeft, 2);
    EXPECT_EQ(w.BoundTop, 0);
    EXPECT_EQ(w.BoundRight, 765);
    EXPECT_EQ(w.BoundBottom, 445);
    EXPECT_EQ(w.Paused, 0);
}

TEST(WorldSetup, RoundsTheGridSizeAndTakesTheBoundsFromThePicture) {
    // The counts are the size over 8, with halves going to the even number: 780 / 8 = 97.5 gives
    // 98, but 772 / 8 = 96.5 gives 96, and 460 / 8 = 57.5 gives 58. A height of 4 gives 0.5 and so
    // no rows at all.
    const struct {
        int width, height, cols, rows;
    } cases[] = {{780, 450, 98, 56}, {772, 452, 96, 56}, {770, 460, 96, 58},
                 {1920, 1080, 240, 135}, {12, 4, 2, 0}, {20, 20, 2, 2}};
    for (const auto& c : cases) {
        FreshWorld f(c.width, c.height);
        EXPECT_EQ(f.world.ColCount, c.cols) << c.width;
        EXPECT_EQ(f.world.RowCount, c.rows) << c.height;
        EXPECT_EQ(f.world.Cells().All().size(), std::size_t(c.cols) * std::size_t(c.rows));
        EXPECT_EQ(f.world.BoundRight, c.width - 5);
        EXPECT_EQ(f.world.BoundBottom, c.height - 5);
        EXPECT_EQ(f.world.OffScreen->Width(), c.width);
        EXPECT_EQ(f.world.OffScreen->Height(), c.height);
        // The 12 by 4 picture has no cells and a BoundBottom of -1, so a frame must also get
        // through an empty grid.
        f.Frames(2);  // runs on any size
    }
}

TEST(WorldSetup, CreatesTheMarketsFromFortyDraws) {
    FreshWorld f;
    // Read before the seed is reset below. Ten markets with four draws each make forty; the replay
    // can use Random(2) throughout because a draw moves the seed by the same step whatever its
    // range.
    const std::uint32_t after = RandSeed;
    RandSeed = 0;
    for (int i = 0; i < 40; ++i) Random(2);
    EXPECT_EQ(after, RandSeed) << "exactly forty draws";

    // The first market takes the first four draws, x and y first.
    RandSeed = 0;
    // The declarators are evaluated from left to right, which fixes the order of the draws; as
    // arguments of one call they would have no fixed order. Random(3) - 1 gives a step of -1, 0 or
    // 1.
    const int x = Random(770), y = Random(450), sx = Random(3) - 1, sy = Random(3) - 1;
    const TAgent& first = *f.world.MarktList[0];
    EXPECT_EQ(first.PositionX(), x);
    EXPECT_EQ(first.PositionY(), y);
    EXPECT_EQ(first.StepX(), sx);
    EXPECT_EQ(first.StepY(), sy);

    ASSERT_EQ(f.world.MarktList.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const TAgent& m = *f.world.MarktList[std::size_t(i)];
        EXPECT_EQ(m.Number(), i);
        EXPECT_EQ(m.Radius(), 3);
        EXPECT_EQ(m.Customers, 1);
        EXPECT_EQ(m.Price, 100.0);
        EXPECT_EQ(m.FillColor(), kMarketPalette[i]) << "given by the first drawing";
        EXPECT_GE(m.PositionX(), 0);
        EXPECT_LT(m.PositionX(), 770);
        EXPECT_GE(m.PositionY(), 0);
        EXPECT_LT(m.PositionY(), 450);
        EXPECT_TRUE(m.StepX() == -1 || m.StepX() == 0 || m.StepX() == 1);
        EXPECT_TRUE(m.StepY() == -1 || m.StepY() == 0 || m.StepY() == 1);
    }
    EXPECT_EQ(f.steering.MarketCountShown, 10);
}

TEST(WorldSetup, PricesEveryMarketAtTheProductionCostWhateverTheExponent) {
    for (const int skalen : {0, 20, 150}) {
        // Built by hand because FreshWorld calls FormCreate in its constructor, which leaves no
        // moment to change the settings first.
        TFixedSteering s;
        s.ProdKost = 250;
        s.Skalen = skalen;
        RandSeed = 0;
        TWorld w(s);
        w.FormCreate();
        for (const auto& m : w.MarktList) EXPECT_EQ(m->Price, 250.0) << skalen;
    }
}

TEST(WorldSetup, TakesTheMarketCountAsASetting) {
    FreshWorld f(770, 450, 23);
    ASSERT_EQ(f.world.MarktList.size(), 23u);
    // A set drops duplicates, so 23 entries at the end mean that no two markets share a colour.
    std::set<TColor> colours;
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(f.world.MarktList[std::size_t(i)]->Number(), i);
        colours.insert(f.world.MarktList[std::size_t(i)]->FillColor());
    }
    EXPECT_EQ(colours.size(), 23u);
    EXPECT_EQ(f.steering.MarketCountShown, 23);
    // This world starts from seed 0 again, so its ten markets must repeat the first ten of the 23:
    // the market count must not shift the earlier draws.
    FreshWorld ten;
    for (int i = 0; i < 10; ++i)  // the same first draws
        EXPECT_EQ(f.world.MarktList[std::size_t(i)]->PositionX(), ten.world.MarktList[std::size_t(i)]->PositionX());
}

// Counts just these two colours, so market pixels filled with another colour are left out of the
// sum.
bool IsMarketPixel(TColor c) { return c == clRed || c == clGreen; }

TEST(WorldSetup, ComposesTheGridOffScreenAndTheMarketsOnThePicture) {
    FreshWorld f;
    const TBitmap& off = *f.world.OffScreen;
    ASSERT_EQ(off.Width(), 770);
    ASSERT_EQ(off.Height(), 450);
    // The cells' squares cover everything up to x = 768 and y = 448, all black; the
    // background's outline shows in the last column and row; the rest is the new bitmap.
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 770; ++x) {
            const TColor c = off.Pixel(x, y);
            // Twenty pixels stay white: the top ten of the last column and the left ten of the
            // last row.
            const bool uncovered = (x == 769 && y < 10) || (y == 449 && x < 10);
            ASSERT_EQ(c, uncovered ? clWhite : clBlack) << x << ", " << y;
        }

    TImage& picture = f.steering.Image;
    ASSERT_TRUE(picture.HasPicture());
    const TBitmap& pic = picture.Picture();
    ASSERT_EQ(pic.Width(), 770);
    ASSERT_EQ(pic.Height(), 450);
    int marketPixels = 0, black = 0;
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 770; ++x) {
            marketPixels += IsMarketPixel(pic.Pixel(x, y));
            black += pic.Pixel(x, y) == clBlack;
        }
    EXPECT_EQ(black, 0) << "no grid on the picture";
    EXPECT_GT(marketPixels, 10 * 40);
    // A centre shows its own fill only if no other market is drawn over it, so this depends on
    // where the draws from seed 0 put the ten markets.
    for (const auto& m : f.world.MarktList) {
        if (m->Number() == 3) continue;  // green, like the pen
        EXPECT_EQ(pic.Pixel(m->PositionX(), m->PositionY()), m->FillColor()) << m->Number();
    }
}

TEST(WorldTeardown, FreesMarketsAndCellsAndKeepsTheGridShapeAndOffScreen) {
    FreshWorld f;
    f.Frames(3);
    // The fixture still destroys the world when the test ends, so destruction after FormDestroy
    // has to work too.
    f.world.FormDestroy();
    EXPECT_TRUE(f.world.MarktList.empty());
    EXPECT_FALSE(f.world.Cells().Alive());
    EXPECT_EQ(f.world.Cells().Rows(), 56);
    EXPECT_EQ(f.world.Cells().Cols(), 96);
    ASSERT_NE(f.world.OffScreen, nullptr);
    EXPECT_EQ(f.world.OffScreen->Width(), 770);
}

}  // namespace
}  // namespace orvalis
