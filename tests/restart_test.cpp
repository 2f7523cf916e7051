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

}  // namespace
}  // namespace orvalis
