// TWorld::FrameRepeated: a frame that reports a repeat left everything a frame can
// change (cells, markets, both bitmaps) exactly as the frame before it. With the
// markets still the world settles into such frames, and from then on every frame
// repeats the last one until a control changes.
#include <gtest/gtest.h>

#include <functional>

#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;
using testing::WorldSnapshot;

// What happens to a world before its frame f (1, 2, ...): controls moved, cells
// shifted.
using TScenario = std::function<void(FreshWorld&, int)>;

// Runs frames from..to of a world under the scenario; the first that reports a
// repeat, or -1.
int FirstRepeat(FreshWorld& w, const TScenario& scenario, int from, int to) {
    for (int f = from; f <= to; ++f) {
        scenario(w, f);
        w.Frames(1);
        if (w.world.FrameRepeated()) return f;
    }
    return -1;
}

// Runs a fresh world under the scenario up to the frame before first, then checks
// that first and the frames after it report repeats and leave the world exactly
// as it was.
void ExpectTrueRepeats(const TScenario& scenario, int first) {
    FreshWorld w;
    for (int f = 1; f < first; ++f) scenario(w, f), w.Frames(1);
    EXPECT_FALSE(w.world.FrameRepeated()) << "the frame before the first repeat";
    const WorldSnapshot before = Snapshot(w.world);
    for (int f = first; f < first + 4; ++f) {
        scenario(w, f);
        w.Frames(1);
        EXPECT_TRUE(w.world.FrameRepeated()) << "frame " << f;
        EXPECT_EQ(Snapshot(w.world), before) << "frame " << f << " reported a repeat but changed the world";
    }
}

TEST(FrameRepeated, AStillWorldSettlesAndThenRepeatsForGood) {
    constexpr int kChange = 40;
    // The fast frame, and the reference way it takes where a cell is off the grid; a
    // new transport cost and exponent at frame kChange.
    for (const bool offGrid : {false, true}) {
        SCOPED_TRACE(offGrid ? "off the grid" : "on the grid");
        const TScenario scenario = [&](FreshWorld& w, int f) {
            if (f == 1 && offGrid) w.world.CellsToChange()[3][3].SetPositionX(w.world.Cells()[3][3].PositionX() + 1);
            if (f == kChange) w.steering.FahrtKost = 40, w.steering.Skalen = 150;
        };
        FreshWorld w;
        EXPECT_FALSE(w.world.FrameRepeated()) << "after setup";
        const int first = FirstRepeat(w, scenario, 1, kChange - 1);
        ASSERT_GT(first, 1) << "the still default world should settle before frame " << kChange;
        ExpectTrueRepeats(scenario, first);
        // Once repeated, for good; the change ends it until the world settles anew.
        for (int f = first + 1; f < kChange; ++f) {
            w.Frames(1);
            ASSERT_TRUE(w.world.FrameRepeated()) << "frame " << f;
        }
        const int again = FirstRepeat(w, scenario, kChange, 50 * kChange);
        ASSERT_GT(again, kChange + 1) << "a new transport cost and exponent change choices, and the world settles anew";
        ExpectTrueRepeats(scenario, again);
        // A paused call is no frame: the answer stays.
        w.world.Paused = 1;
        w.Frames(1);
        EXPECT_TRUE(w.world.FrameRepeated());
    }
}

TEST(FrameRepeated, NeverWhileTheMarketsMove) {
    // Prices equal forever (exponent 1), so only the movement changes anything.
    const TScenario scenario = [](FreshWorld& w, int f) {
        w.steering.Skalen = 20;
        w.steering.Move = f <= 300;
    };
    FreshWorld w;
    EXPECT_EQ(FirstRepeat(w, scenario, 1, 300), -1);
    // The first still frame paints the colours of the last moving one, which changed
    // them: the picture repeats only from the second on.
    EXPECT_EQ(FirstRepeat(w, scenario, 301, 400), 302);
    ExpectTrueRepeats(scenario, 302);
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
    // Each control alone ends it (the test above moves two at once).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWorld f;
        ASSERT_GT(FirstRepeat(f, [](FreshWorld&, int) {}, 1, 200), 0);
        c.change(f.steering);
        f.Frames(1);
        EXPECT_FALSE(f.world.FrameRepeated());
    }
}

}  // namespace
}  // namespace orvalis
