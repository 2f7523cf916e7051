// Building the world afresh: the same world, picture and random source as at start,
// so that every frame after it repeats the frames after the program's start.
#include <gtest/gtest.h>

#include "steer/run.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::Snapshot;
using testing::WorldSnapshot;

// A run as the window drives it: on steering it keeps, every frame painted.
struct TWindowRun {
    explicit TWindowRun(std::uint32_t seed = kRandSeedStart) : run(steering, kDefaultMarketCount, seed, Options()) {}
    static TRun::TOptions Options() {
        TRun::TOptions o;
        o.Painting = TPainting::EveryFrame;
        return o;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) run.RunFrame();
    }
    TFixedSteering steering;
    TRun run;
};

TEST(RebuildWorld, RepeatsTheStartAndTheFramesAfterIt) {
    TWindowRun fresh;
    const WorldSnapshot atStart = Snapshot(fresh.run);
    fresh.steering.Move = true;
    fresh.Frames(25);
    const WorldSnapshot after25 = Snapshot(fresh.run);

    // Run on with other settings and a pause, then start over with the start settings
    // (the setup reads the production cost).
    fresh.steering.ProdKost = 700;
    fresh.steering.Skalen = 150;
    fresh.Frames(40);
    fresh.run.World().Paused = 1;
    fresh.steering.ProdKost = kProdKostStart;
    fresh.steering.Skalen = kSkalenStart;
    fresh.run.Restart(kRandSeedStart, kDefaultMarketCount);
    EXPECT_EQ(fresh.run.World().Paused, 0);
    EXPECT_EQ(fresh.run.Frame(), 0);
    EXPECT_TRUE(Snapshot(fresh.run) == atStart) << "cells, markets, picture and random source as at start";

    fresh.Frames(25);
    EXPECT_TRUE(Snapshot(fresh.run) == after25);
}

TEST(RebuildWorld, BeforeAnyFrameChangesNothing) {
    TWindowRun fresh;
    const WorldSnapshot atStart = Snapshot(fresh.run);
    fresh.run.Restart(kRandSeedStart, kDefaultMarketCount);
    EXPECT_TRUE(Snapshot(fresh.run) == atStart);
    EXPECT_EQ(fresh.run.World().MarktList.size(), 10u);
    EXPECT_EQ(fresh.steering.MarketCountShown, 10);
}

// A start value gives the world a headless run with that seed starts from: the random
// source set to it, then the setup. The rebuild must give that whatever ran before it,
// and whatever the thread's own random source holds.
TEST(RebuildWorld, WithASeedStartsAsASeededSetupDoes) {
    for (const std::uint32_t seed : {std::uint32_t(1), std::uint32_t(977), std::uint32_t(4294967295u)}) {
        TWindowRun seeded(seed);
        const WorldSnapshot start = Snapshot(seeded.run);
        seeded.steering.Move = true;
        seeded.Frames(30);
        const WorldSnapshot after30 = Snapshot(seeded.run);

        TWindowRun rebuilt;
        rebuilt.steering.Move = true;
        rebuilt.Frames(12);
        rebuilt.steering.Move = false;
        RandSeed = 12345;
        rebuilt.run.Restart(seed, kDefaultMarketCount);
        EXPECT_EQ(RandSeed, 12345u) << "the thread's own random source is left alone";
        EXPECT_TRUE(Snapshot(rebuilt.run) == start) << "seed " << seed;
        rebuilt.steering.Move = true;
        rebuilt.Frames(30);
        EXPECT_TRUE(Snapshot(rebuilt.run) == after30) << "seed " << seed;
    }
}

TEST(RebuildWorld, TheProgramsOwnStartIsTheSeedsStart) {
    TWindowRun a, b;
    a.Frames(5);
    b.Frames(5);
    a.run.Restart(kRandSeedStart, kDefaultMarketCount);
    b.run.Restart(kRandSeedStart, kDefaultMarketCount);
    EXPECT_TRUE(Snapshot(a.run) == Snapshot(b.run));
    b.run.Restart(5, kDefaultMarketCount);
    EXPECT_FALSE(Snapshot(a.run).markets == Snapshot(b.run).markets) << "another seed, other markets";
}

}  // namespace
}  // namespace orvalis
