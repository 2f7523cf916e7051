// Building the world afresh: the same world, picture and random source as at start,
// so that every frame after it repeats the frames after the program's start.
#include <gtest/gtest.h>

#include "steer/restart.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;
using testing::WorldSnapshot;

TEST(RebuildWorld, RepeatsTheStartAndTheFramesAfterIt) {
    FreshWorld fresh;
    const WorldSnapshot atStart = Snapshot(fresh.world);
    fresh.steering.Move = true;
    fresh.Frames(25);
    const WorldSnapshot after25 = Snapshot(fresh.world);

    // Run on with other settings and a pause, then start over with the start settings
    // (the setup reads the production cost).
    fresh.steering.ProdKost = 700;
    fresh.steering.Skalen = 150;
    fresh.Frames(40);
    fresh.world.Paused = 1;
    fresh.steering.ProdKost = kProdKostStart;
    fresh.steering.Skalen = kSkalenStart;
    RebuildWorld(fresh.world);
    EXPECT_EQ(fresh.world.Paused, 0);
    EXPECT_TRUE(Snapshot(fresh.world) == atStart) << "cells, markets, picture and random source as at start";

    fresh.Frames(25);
    EXPECT_TRUE(Snapshot(fresh.world) == after25);
}

TEST(RebuildWorld, BeforeAnyFrameChangesNothing) {
    FreshWorld fresh;
    const WorldSnapshot atStart = Snapshot(fresh.world);
    RebuildWorld(fresh.world);
    EXPECT_TRUE(Snapshot(fresh.world) == atStart);
    EXPECT_EQ(fresh.world.MarktList.size(), 10u);
    EXPECT_EQ(fresh.steering.MarketCountShown, 10);
}

// A start value gives the world a headless run with that seed starts from: the random
// source set to it, then the setup. The rebuild must give that whatever ran before it.
TEST(RebuildWorld, WithASeedStartsAsASeededSetupDoes) {
    for (const std::uint32_t seed : {std::uint32_t(1), std::uint32_t(977), std::uint32_t(4294967295u)}) {
        TFixedSteering steering;
        TWorld seeded(steering);
        RandSeed = seed;
        seeded.FormCreate();
        const WorldSnapshot start = Snapshot(seeded);
        steering.Move = true;
        bool done = true;
        for (int i = 0; i < 30; ++i) seeded.ApplicationEvents1Idle(done);
        const WorldSnapshot after30 = Snapshot(seeded);

        FreshWorld rebuilt;
        rebuilt.steering.Move = true;
        rebuilt.Frames(12);
        rebuilt.steering.Move = false;
        RebuildWorld(rebuilt.world, seed);
        EXPECT_TRUE(Snapshot(rebuilt.world) == start) << "seed " << seed;
        rebuilt.steering.Move = true;
        rebuilt.Frames(30);
        EXPECT_TRUE(Snapshot(rebuilt.world) == after30) << "seed " << seed;
    }
}

TEST(RebuildWorld, TheProgramsOwnStartIsTheSeedsStart) {
    FreshWorld a, b;
    a.Frames(5);
    b.Frames(5);
    RebuildWorld(a.world);
    RebuildWorld(b.world, kRandSeedStart);
    EXPECT_TRUE(Snapshot(a.world) == Snapshot(b.world));
    RebuildWorld(b.world, 5);
    EXPECT_FALSE(Snapshot(a.world).markets == Snapshot(b.world).markets) << "another seed, other markets";
}

}  // namespace
}  // namespace orvalis
