// A frame that leaves the state as it found it: with the markets still the world
// settles into such frames, and from then on every frame repeats the last one.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;
using testing::WorldSnapshot;

// Frames until one repeats the state it found; -1 if none within the limit.
int FramesUntilRepeated(FreshWorld& f, int limit = 200) {
    for (int n = 1; n <= limit; ++n) {
        f.Frames(1);
        if (f.world.FrameRepeated()) return n;
    }
    return -1;
}

TEST(FrameRepeated, StillMarketsSettleAndEveryLaterFrameRepeats) {
    FreshWorld f;
    EXPECT_FALSE(f.world.FrameRepeated()) << "no frame has run";
    const int settled = FramesUntilRepeated(f);
    ASSERT_GT(settled, 1);
    EXPECT_LE(settled, 40);
    const WorldSnapshot atRest = Snapshot(f.world);
    for (int i = 0; i < 30; ++i) {
        f.Frames(1);
        ASSERT_TRUE(f.world.FrameRepeated());
        ASSERT_TRUE(Snapshot(f.world) == atRest) << "frame " << settled + i + 1;
    }
}

TEST(FrameRepeated, AControlChangeEndsTheRepetition) {
    struct Case {
        const char* name;
        void (*change)(TFixedSteering&);
    };
    const Case cases[] = {
        {"ProdKost", [](TFixedSteering& s) { s.ProdKost = 300; }},
        {"FahrtKost", [](TFixedSteering& s) { s.FahrtKost = 40; }},
        {"Skalen", [](TFixedSteering& s) { s.Skalen = 40; }},
        {"Move", [](TFixedSteering& s) { s.Move = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWorld f;
        ASSERT_GT(FramesUntilRepeated(f), 0);
        c.change(f.steering);
        f.Frames(1);
        EXPECT_FALSE(f.world.FrameRepeated());
    }
}

TEST(FrameRepeated, MovingMarketsNeverRepeat) {
    FreshWorld f;
    f.steering.Move = true;
    EXPECT_EQ(FramesUntilRepeated(f, 300), -1);
}

TEST(FrameRepeated, APausedIdleEventLeavesTheAnswer) {
    FreshWorld f;
    ASSERT_GT(FramesUntilRepeated(f), 0);
    f.world.Paused = 1;
    f.Frames(1);
    EXPECT_TRUE(f.world.FrameRepeated()) << "no frame ran";
}

}  // namespace
}  // namespace orvalis
