#include <gtest/gtest.h>

#include "world_fixture.h"

namespace orvalis {
namespace {

// A long run with movement and the controls moved now and then, as a user would.
testing::WorldSnapshot RunWithChanges(int frames) {
    testing::FreshWorld f;
    f.steering.Move = true;
    for (int frame = 1; frame <= frames; ++frame) {
        if (frame % 500 == 0) f.steering.FahrtKost = 1 + frame / 50 % 100;
        if (frame % 700 == 0) f.steering.Skalen = frame / 7 % 151;
        if (frame % 900 == 0) f.steering.ProdKost = 1 + frame % 1000;
        if (frame % 1100 == 0) f.steering.Move = !f.steering.Move;
        f.Frames(1);
    }
    return testing::Snapshot(f.world);
}

TEST(Determinism, TwoRunsWithMovementAndChangesEndInTheSameState) {
    const auto first = RunWithChanges(2000);
    const auto second = RunWithChanges(2000);
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == RunWithChanges(0)) << "the runs do move on";
}

}  // namespace
}  // namespace orvalis
