// The metrics of a world after a frame, against values worked out by hand, and the
// seed as the start state of each thread's random source.
#include <gtest/gtest.h>

#include <thread>

#include "steer/metrics.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;

// A world of 2 x 2 cells whose markets get the given counts (cells served) and prices.
struct TCase {
    const char* what;
    std::vector<std::int32_t> cells;
    std::vector<double> prices;
    TMetrics expected;
};

class MetricsOfCounts : public ::testing::TestWithParam<TCase> {};

TEST_P(MetricsOfCounts, MatchTheHandWorkedValues) {
    const TCase& c = GetParam();
    FreshWorld w(16, 16, int(c.cells.size()));
    ASSERT_EQ(w.world.RowCount * w.world.ColCount, 4);
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
        w.world.MarktList[i]->Customers = c.cells[i] + 1;
        w.world.MarktList[i]->Price = c.prices[i];
    }
    const TMetrics m = Measure(w.world);
    EXPECT_EQ(m.Survivors, c.expected.Survivors);
    EXPECT_EQ(m.TopMarket, c.expected.TopMarket);
    EXPECT_EQ(m.TopShare, c.expected.TopShare);
    EXPECT_EQ(m.Hhi, c.expected.Hhi);
    EXPECT_EQ(m.MeanPrice, c.expected.MeanPrice);
}

constexpr double k2p53 = 9007199254740992.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsOfCounts,
    ::testing::Values(
        // Nobody served yet, as before the first frame.
        TCase{"none", {0, 0, 0}, {100, 100, 100}, {0, 0, 0.0, 0.0, 0.0}},
        // One market has all four cells.
        TCase{"monopoly", {0, 4, 0}, {100, 80, 100}, {1, 1, 1.0, 1.0, 80.0}},
        // A tie for the most cells goes to the lower index; hhi (4 + 4) / 16.
        TCase{"tie", {2, 0, 2}, {100, 50, 50}, {2, 0, 0.5, 0.5, 75.0}},
        // hhi (1 + 1 + 4) / 16 = 0.375; top share 2 / 4.
        TCase{"spread", {1, 1, 2}, {4, 8, 2}, {3, 2, 0.5, 0.375, 4.0}},
        // The price sum in extended precision: 2^53 + 1 + 2 is exact there (in
        // doubles 2^53 + 1 would drop the 1); / 4 = 2^51 + 0.75, a tie between
        // 2^51 + 0.5 and 2^51 + 1 that rounds to the even 2^51 + 1.
        TCase{"extended", {1, 1, 2}, {k2p53, 1, 1}, {3, 2, 0.5, 0.375, k2p53 / 4 + 1}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Metrics, OfAWholeFrameWithOneMarketAtUnitExponent) {
    // Skalen 20 makes the exponent exactly 1, so the price stays the production cost.
    FreshWorld w(770, 450, 1);
    w.steering.Skalen = 20;
    w.steering.ProdKost = 250;
    w.Frames(3);
    EXPECT_EQ(Measure(w.world), (TMetrics{1, 0, 1.0, 1.0, 250.0}));
}

TEST(Metrics, MeasuredFramesAndStop) {
    EXPECT_TRUE(MeasuredFrame(10, 5, 12));
    EXPECT_FALSE(MeasuredFrame(11, 5, 12));
    EXPECT_TRUE(MeasuredFrame(12, 5, 12));
    TMetrics m;
    m.Survivors = 2;
    EXPECT_FALSE(StopsAfter(m, -1));
    EXPECT_FALSE(StopsAfter(m, 1));
    EXPECT_TRUE(StopsAfter(m, 2));
}

TEST(Seed, ZeroIsTheProgramsOwnStartAndEachThreadHasItsOwnSource) {
    FreshWorld plain;  // from state 0
    const auto expected = Snapshot(plain.world);

    RandSeed = 12345;  // another start on this thread does not reach the other one
    testing::WorldSnapshot onThread;
    std::thread([&] {
        TFixedSteering steering;
        TWorld world(steering);
        world.FormCreate();  // this thread's source starts at 0
        onThread = Snapshot(world);
    }).join();
    EXPECT_EQ(RandSeed, 12345u);
    EXPECT_EQ(onThread.markets, expected.markets);

    // Another seed, another start.
    TFixedSteering steering;
    TWorld world(steering);
    RandSeed = 7;
    world.FormCreate();
    EXPECT_NE(Snapshot(world).markets, expected.markets);
}

}  // namespace
}  // namespace orvalis
