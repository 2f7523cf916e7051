/*
 * Drives small worlds frame by frame and compares the outcome with values worked out independently
 * here. The order these tests pin down is: cells are painted with the colours they hold, markets
 * step if moving is on, cells choose by the prices left from the frame before, and the new
 * customer counts then set the prices for the next frame. So a test that predicts choices has to
 * copy the prices before it runs the frame. Random steps come from the global RandSeed, which
 * tests set or read right around a frame. The later tests cover pausing, when a control takes
 * effect, and results that depend on extended precision.
 */
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "platform/rtl.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;

// The ends of the 32-bit range, where a position stops when a step would carry it further.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Each cell's choice, computed afresh from prices, transport cost and exact distances.
std::vector<std::int32_t> ExpectedChoices(const TWorld& w, long double fahrtKost, const std::vector<double>& prices) {
    // The prices passed in must be those from before the frame, because by the time the choices
    // can be read the frame has already replaced them.
    std::vector<std::int32_t> out;
    for (const TCell& c : w.Cells().All()) {
        // A market must cost less than this limit to be chosen. If none does, the cell's present
        // choice stands, which is why chosen starts from it.
        double best = 214748364.0;
        std::int32_t chosen = c.ChosenMarkt;
        for (std::size_t i = 0; i < w.MarktList.size(); ++i) {
            const TAgent& m = *w.MarktList[i];
            // The subtraction is done in 64 bits because a market may stand at either end of the
            // 32-bit range: kMin minus a cell's 4 would overflow an int32.
            const double d = double(testing::NearestDistance(std::int64_t(m.PositionX()) - c.PositionX(),
                                                             std::int64_t(m.PositionY()) - c.PositionY()));
            // The rounding steps matter for bit-equal choices: the transport product is formed in
            // long double and rounded to double, then the price is added in long double and the
            // sum rounded again. The strict comparison below leaves a tie with the lower index.
            const double cost = double(prices[i] + static_cast<long double>(double(fahrtKost * d)));
            if (cost < best) best = cost, chosen = std::int32_t(i);
        }
        out.push_back(chosen);
    }
    return out;
}

std::vector<std::int32_t> Choices(const TWorld& w) {
    std::vector<std::int32_t> out;
    for (const TCell& c : w.Cells().All()) out.push_back(c.ChosenMarkt);
    return out;
}

// Returns copies, so a list taken before a frame still holds the old prices after it.
std::vector<double> Prices(const TWorld& w) {
    std::vector<double> p;
    for (const auto& m : w.MarktList) p.push_back(m->Price);
    return p;
}

TEST(Frame, FirstFrameChoosesTheNearestMarketLowestIndexOnTiesAndDrawsCellsBlack) {
    FreshWorld f;
    f.Frames(1);
    const TWorld& w = f.world;
    std::size_t i = 0;
    for (const TCell& c : w.Cells().All()) {
        // Distance alone decides here, with no price in the comparison, so this expectation holds
        // only while the markets start out equally dear.
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        std::int32_t nearest = -1;
        for (std::size_t k = 0; k < w.MarktList.size(); ++k) {
            const TAgent& m = *w.MarktList[k];
            const std::int64_t d = testing::NearestDistance(m.PositionX() - c.PositionX(), m.PositionY() - c.PositionY());
            if (d < best) best = d, nearest = std::int32_t(k);
        }
        ASSERT_EQ(c.ChosenMarkt, nearest) << "cell " << i;
        ASSERT_EQ(c.FillColor(), w.MarktList[std::size_t(nearest)]->FillColor());
        ++i;
    }
    // The cells were drawn before the choice: every square still black on the picture.
    const TBitmap& pic = f.steering.Image.Picture();
    for (const TCell& c : w.Cells().All()) {
        // A market's own drawing may cover the squares around it, so cells less than 7 pixels away
        // on both axes are left out of the check for black.
        bool nearMarket = false;
        for (const auto& m : w.MarktList)
            nearMarket |= std::abs(m->PositionX() - c.PositionX()) < 7 && std::abs(m->PositionY() - c.PositionY()) < 7;
        if (!nearMarket) {
            ASSERT_EQ(pic.Pixel(c.PositionX(), c.PositionY()), clBlack);
        }
    }
    EXPECT_EQ(pic.Pixel(769, 200), clGreen) << "the background's green outline";
    // The second frame shows the first frame's choices.
    f.Frames(1);
    int coloured = 0;
    for (const TCell& c : w.Cells().All()) coloured += pic.Pixel(c.PositionX(), c.PositionY()) != clBlack;
    // Of the 5376 cells up to 375 may still read black, which leaves room for those covered by
    // something else.
    EXPECT_GT(coloured, 5000);
}

TEST(Frame, TiesGoToTheLowestIndex) {
    FreshWorld f(80, 80, 3);
    // Three markets at the same distance from the cell at (36, 36).
    auto& list = f.world.MarktList;
    // All three stand 10 pixels from the cell, whose place follows from its indices: 4 + 8 * 4 =
    // 36.
    list[0]->SetPositionX(46), list[0]->SetPositionY(36);
    list[1]->SetPositionX(26), list[1]->SetPositionY(36);
    list[2]->SetPositionX(36), list[2]->SetPositionY(26);
    f.Frames(1);
    EXPECT_EQ(f.world.Cells()[4][4].ChosenMarkt, 0);
    list[0]->SetPositionX(47);  // now one pixel farther than the others
    f.Frames(1);
    EXPECT_EQ(f.world.Cells()[4][4].ChosenMarkt, 1);
}

TEST(Frame, CountsEveryCellOnceAndPricesByTheCounts) {
    FreshWorld f;
    f.steering.Move = true;
    for (int frame = 0; frame < 30; ++frame) {
        // Taken before the frame, since these are the prices its choices are made by.
        const std::vector<double> before = Prices(f.world);
        f.Frames(1);
        long long sum = 0;
        for (const auto& m : f.world.MarktList) {
            ASSERT_GE(m->Customers, 1);
            // Customers starts from 1, not 0, so a market's real count is one less. The sum must
            // be the number of cells, 96 columns by 56 rows = 5376.
            sum += m->Customers - 1;
            TAgent probe;
            probe.Customers = m->Customers;
            // The production cost and exponent are the settings the fixture starts with; position
            // 21 of the exponent control gives 21 * 0.0002 + 0.996 = 1.0002.
            probe.CalcPrice(100, 1.0002);
            ASSERT_EQ(m->Price, probe.Price);
        }
        ASSERT_EQ(sum, 5376);
        ASSERT_EQ(Choices(f.world), ExpectedChoices(f.world, FahrtKostOf(10), before)) << "frame " << frame;
    }
}

TEST(Frame, ExponentOneKeepsEveryPriceAtTheProductionCost) {
    FreshWorld f;
    // Position 20 gives 20 * 0.0002 + 0.996 = 1, the exponent at which the customer count drops
    // out of the price.
    f.steering.Skalen = 20;
    f.steering.ProdKost = 370;
    f.steering.Move = true;
    for (int i = 0; i < 20; ++i) {
        f.Frames(1);
        for (const auto& m : f.world.MarktList) ASSERT_EQ(m->Price, 370.0);
    }
}

TEST(Frame, AMarketNobodyChoosesGetsTheProductionCost) {
    FreshWorld f;
    // Far beyond the right bound, yet it stays there: the markets stand still in this test, and
    // the wrap belongs to the movement.
    f.world.MarktList[9]->SetPositionX(100000);
    f.Frames(1);
    EXPECT_EQ(f.world.MarktList[9]->Customers, 1);
    EXPECT_EQ(f.world.MarktList[9]->Price, 100.0);
}

// A generator state whose next two Random(3) draws both give 1, a zero step.
std::uint32_t StateForZeroSteps(int markets) {
    // Tries states upward from 0 until all draws fit. The trial draws advance RandSeed, so a
    // caller must assign the returned state itself, and do so just before the frame.
    for (std::uint32_t s = 0;; ++s) {
        RandSeed = s;
        bool ok = true;
        for (int i = 0; i < 2 * markets && ok; ++i) ok = Random(3) == 1;
        if (ok) return s;
    }
}

// The x bounds are 2 and 765. A market at 766 is first put at 2 and then steps to 3; one at 765 is
// still within bounds and steps to 766, to be wrapped in the next frame.
TEST(FrameMovement, WrapsBeforeItSteps) {
    const struct {
        std::int32_t x;
        double stepX;
        std::int32_t after;
    } cases[] = {
        {1, -1, 764},     // below the left bound: to the right bound, then one step left
        {2, -1, 1},       // at the bound: not wrapped
        {765, 1, 766},    // at the right bound: not wrapped, so it ends beyond
        {766, 1, 3},      // beyond: to the left bound plus the step
        {400, 2, 402},
        {400, -3, 397},
    };
    for (const auto& c : cases) {
        FreshWorld f(770, 450, 1);
        f.steering.Move = true;
        TAgent& m = *f.world.MarktList[0];
        m.SetPositionX(c.x);
        m.SetPositionY(200);
        m.SetStepX(c.stepX / 1.0001);  // the jitter's factor brings it back to about c.stepX
        m.SetStepY(0);
        RandSeed = StateForZeroSteps(1);
        f.Frames(1);
        EXPECT_EQ(m.PositionX(), c.after) << c.x << " by " << c.stepX;
        EXPECT_EQ(m.PositionY(), 200);
    }
    // The same in y, with the bounds 0 and 445.
    FreshWorld f(770, 450, 1);
    f.steering.Move = true;
    TAgent& m = *f.world.MarktList[0];
    m.SetPositionY(-1);
    m.SetStepY(1 / 1.0001);
    m.SetStepX(0);
    RandSeed = StateForZeroSteps(1);
    f.Frames(1);
    // From -1 the market goes to 445 and then steps to 446. The next frame finds it beyond 445,
    // puts it at 0 and steps it to 1.
    EXPECT_EQ(m.PositionY(), 446);
    RandSeed = StateForZeroSteps(1);
    f.Frames(1);
    EXPECT_EQ(m.PositionY(), 1);
}

TEST(FrameMovement, StepsByTheVelocityRoundedHalfToEven) {
    // A half goes to the even neighbour, so steps of 1.5 and 2.5 both move by 2, from 10 to 12. A
    // step that is not a number leaves the position alone.
    const struct {
        std::int32_t from;
        double step;
        std::int32_t to;
    } cases[] = {
        {10, 0.5, 10},  {10, 1.5, 12},  {10, -0.5, 10}, {10, -1.5, 8}, {10, 2.5, 12}, {10, 0.50001, 11},
        {10, -1e-300, 10}, {-1, -2147483647.0, kMin},
        // Beyond the 32-bit range a position stops at the range's end.
        {kMax - 1, 5, kMax}, {kMin + 1, -5, kMin}, {0, 1e300, kMax}, {0, -1e300, kMin}, {100, 2147483648.0, kMax},
        {0, std::numeric_limits<double>::infinity(), kMax}, {0, -std::numeric_limits<double>::infinity(), kMin},
        {7, std::numeric_limits<double>::quiet_NaN(), 7},
    };
    for (const auto& c : cases) EXPECT_EQ(StepPosition(c.from, c.step), c.to) << c.from << " by " << c.step;
}

TEST(FrameMovement, HugeVelocitiesStayDefinedAndTheWrapBringsMarketsBack) {
    FreshWorld f;
    f.steering.Move = true;
    f.world.MarktList[0]->SetStepX(1e250);
    f.world.MarktList[1]->SetStepY(-std::numeric_limits<double>::max());
    f.world.MarktList[2]->SetStepX(std::numeric_limits<double>::infinity());
    f.Frames(1);
    EXPECT_EQ(f.world.MarktList[0]->PositionX(), kMax);
    EXPECT_EQ(f.world.MarktList[1]->PositionY(), kMin);
    EXPECT_EQ(f.world.MarktList[2]->PositionX(), kMax);
    f.Frames(1);
    EXPECT_EQ(f.world.MarktList[0]->PositionX(), kMax) << "wrapped to 2, then the step again";
    long long sum = 0;
    for (const auto& m : f.world.MarktList) sum += m->Customers - 1;
    // Cells still find a market while three of them stand at the edge of the 32-bit range, so no
    // cell is lost from the count.
    EXPECT_EQ(sum, 5376);
    // Nothing is compared afterwards; the run only has to get through these frames.
    f.Frames(50);
}

TEST(FrameMovement, DrawsNothingFromTheRandomSourceWhenOff) {
    FreshWorld f;
    const std::uint32_t before = RandSeed;
    f.Frames(5);
    EXPECT_EQ(RandSeed, before);
    f.steering.Move = true;
    f.Frames(1);
    RandSeed = before;
    for (int i = 0; i < 20; ++i) Random(3);
    const std::uint32_t twenty = RandSeed;
    // The comparison relies on a newly built world leaving RandSeed in the same state as the first
    // one did, so that g's frame draws the twenty numbers replayed above.
    FreshWorld g;
    g.steering.Move = true;
    g.Frames(1);
    EXPECT_EQ(RandSeed, twenty) << "two draws per market";
}

TEST(FramePause, LeavesEverythingAsItWas) {
    FreshWorld f;
    f.steering.Move = true;
    f.Frames(3);
    f.world.Paused = 1;
    const auto before = Snapshot(f.world);
    int repaints = 0;
    f.steering.Image.OnInvalidate = [&] { ++repaints; };
    for (int i = 0; i < 3; ++i) {
        // Starts as the opposite of the expected answer, so the check shows that the call itself
        // set it. The resumed frame below does the same with true.
        bool done = false;
        f.world.ApplicationEvents1Idle(done);
        EXPECT_TRUE(done) << "wait for the next event";
    }
    EXPECT_EQ(Snapshot(f.world), before);
    EXPECT_EQ(repaints, 0);
    f.world.Paused = 0;
    bool done = true;
    f.world.ApplicationEvents1Idle(done);
    EXPECT_FALSE(done) << "ask for the next frame at once";
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(Snapshot(f.world) == before);
}

TEST(FrameSteering, TransportCostActsOnTheChoicesOfTheNextFrame) {
    FreshWorld f;
    f.Frames(2);
    const std::vector<double> prices = Prices(f.world);
    f.steering.FahrtKost = 1;
    f.Frames(1);
    EXPECT_EQ(Choices(f.world), ExpectedChoices(f.world, FahrtKostOf(1), prices));
    // Shows that the new cost really changes some choices; otherwise the check above would also
    // pass if the control had been ignored.
    EXPECT_NE(Choices(f.world), ExpectedChoices(f.world, FahrtKostOf(10), prices));
}

TEST(FrameSteering, CostAndExponentActOnThePricesAtTheEndOfTheNextFrame) {
    for (const bool changeExponent : {false, true}) {
        // Both worlds start alike and their markets stand still, so neither draws from the shared
        // RandSeed and the changed control is the only difference between them.
        FreshWorld plain, changed;
        plain.Frames(2);
        changed.Frames(2);
        if (changeExponent)
            changed.steering.Skalen = 150;
        else
            changed.steering.ProdKost = 1000;
        plain.Frames(1);
        changed.Frames(1);
        EXPECT_EQ(Choices(plain.world), Choices(changed.world)) << "this frame's choices used the old prices";
        for (std::size_t i = 0; i < 10; ++i) {
            const TAgent& m = *changed.world.MarktList[i];
            TAgent probe;
            probe.Customers = m.Customers;
            probe.CalcPrice(changed.steering.ProdKost, double(SkalenertragOf(changed.steering.Skalen)));
            EXPECT_EQ(m.Price, probe.Price);
        }
        plain.Frames(1);
        changed.Frames(1);
        EXPECT_NE(Choices(plain.world), Choices(changed.world)) << "the frame after sees the new prices";
    }
}

TEST(FramePrecision, TheExponentIsFormedInExtendedPrecision) {
    // At position 126, position * 0.0002 + 0.996 rounds to another Double in extended
    // arithmetic than in plain double arithmetic.
    const double extended = static_cast<double>(SkalenertragOf(126));
    const double plain = 126 * 0.0002 + 0.996;
    ASSERT_NE(extended, plain);
    FreshWorld f;
    f.steering.Skalen = 126;
    f.Frames(1);
    int differ = 0;
    for (const auto& m : f.world.MarktList) {
        TAgent e, p;
        e.Customers = p.Customers = m->Customers;
        e.CalcPrice(100, extended);
        p.CalcPrice(100, plain);
        EXPECT_EQ(m->Price, e.Price);
        differ += e.Price != p.Price;
    }
    // At least one market must have a customer count for which the two exponents give different
    // prices, or the equality above would say nothing about precision.
    EXPECT_GT(differ, 0);
}

TEST(FramePrecision, TransportIsFormedInExtendedPrecision) {
    // 0.001 * 9 in extended precision rounds to a Double below the plain double product.
    // Market 0 stands 9 pixels from the cell at (36, 36) and costs nothing; market 1
    // stands on the cell at the price of exactly that extended transport: the costs
    // tie and the lower index wins. Plain double arithmetic would choose market 1.
    const double transport = static_cast<double>(FahrtKostOf(1) * 9.0L);
    ASSERT_LT(transport, 0.001 * 9.0);
    FreshWorld f(80, 80, 2);
    f.steering.FahrtKost = 1;
    auto& list = f.world.MarktList;
    // Prices set by hand count for this frame's choices, because the frame recalculates them only
    // after the cells have chosen.
    list[0]->SetPositionX(36), list[0]->SetPositionY(45), list[0]->Price = 0.0;
    list[1]->SetPositionX(36), list[1]->SetPositionY(36), list[1]->Price = transport;
    f.Frames(1);
    EXPECT_EQ(f.world.Cells()[4][4].ChosenMarkt, 0);
}

}  // namespace
}  // namespace orvalis
