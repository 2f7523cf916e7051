// The run every front end drives: its own random state, a seed over a saved state,
// the one rule for frames that repeat the last one, the frames a whole run reads,
// and the checks of a plan.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "steer/run.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::Snapshot;
using testing::WorldSnapshot;

TRunSetup SmallWorld(std::uint32_t seed, bool move, int width = 200, int height = 120, int markets = 6) {
    TRunSetup s;
    s.Width = width;
    s.Height = height;
    s.Markets = markets;
    s.Seed = seed;
    s.Controls.Move = move ? 1 : 0;
    return s;
}

std::vector<std::int32_t> Choices(const TWorld& world) {
    std::vector<std::int32_t> out;
    for (const TCell& c : world.Cells().All()) out.push_back(c.ChosenMarkt);
    return out;
}

// What a whole run reads, frame by frame.
struct TReads : TRunWatcher {
    std::vector<std::pair<std::int64_t, std::vector<std::int32_t>>> traced;
    std::vector<std::pair<std::int64_t, TMetrics>> measured;
    std::vector<std::int64_t> pictures;
    bool Traced(std::int64_t frame, const TWorld& world) override {
        std::vector<std::int32_t> customers;
        for (const auto& m : world.MarktList) customers.push_back(m->Customers);
        traced.emplace_back(frame, std::move(customers));
        return true;
    }
    bool Measured(std::int64_t frame, const TMetrics& m) override {
        measured.emplace_back(frame, m);
        return true;
    }
    bool Picture(std::int64_t frame) override {
        pictures.push_back(frame);
        return true;
    }
};

TEST(Run, KeepsItsRandomStateWhicheverRunsTheThreadStepsBetween) {
    TRun alone(SmallWorld(7, true), {});
    alone.Step(40, [] { return true; });
    RandSeed = 4242;
    TRun a(SmallWorld(7, true), {}), b(SmallWorld(8, true), {});
    for (int i = 0; i < 40; ++i) {
        a.Advance();
        b.Advance();
    }
    EXPECT_EQ(RandSeed, 4242u) << "the thread's own random source is left alone";
    EXPECT_EQ(a.RandomState(), alone.RandomState());
    EXPECT_TRUE(Snapshot(a) == Snapshot(alone));
    EXPECT_FALSE(Snapshot(a).markets == Snapshot(b).markets) << "another seed, another world";
}

// A state goes on exactly as the run it was saved from; a seed over it replaces the
// saved random state, so that its future is that of the same world with that random
// state, and its next frame runs even where the saved one repeated.
TEST(Run, ASeedOverASavedStateReplacesItsRandomStateAndRunsTheNextFrame) {
    struct TCase {
        const char* name;
        bool move;
        std::int64_t before;
    } cases[] = {{"moving", true, 30}, {"still, settled", false, 200}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRun whole(SmallWorld(3, c.move), {});
        whole.Step(c.before, [] { return true; });
        TSavedState state;
        ASSERT_EQ(ReadState(whole.StateBytes("0"), state), "");
        if (!c.move) {
            ASSERT_TRUE(whole.NextRepeats());
        }

        TRun loaded(state, std::nullopt, {});
        EXPECT_EQ(loaded.Frame(), c.before);
        EXPECT_EQ(loaded.RandomState(), whole.RandomState());
        EXPECT_EQ(loaded.NextRepeats(), whole.NextRepeats());
        TRun forked(state, 99, {});
        EXPECT_EQ(forked.RandomState(), 99u);
        EXPECT_FALSE(forked.NextRepeats()) << "the next frame runs";

        whole.Step(25, [] { return true; });
        loaded.Step(25, [] { return true; });
        // What the frames compute is compared (the picture and the distances are
        // made when read; the state's own tests hold those).
        const WorldSnapshot l = Snapshot(loaded), w = Snapshot(whole);
        EXPECT_TRUE(l.markets == w.markets);
        EXPECT_EQ(Choices(loaded.World()), Choices(whole.World()));
        EXPECT_EQ(l.randSeed, w.randSeed);
        EXPECT_EQ(loaded.Frame(), whole.Frame());
        forked.Step(25, [] { return true; });
        if (c.move) {
            EXPECT_FALSE(Snapshot(forked).markets == Snapshot(whole).markets) << "another future";
        }
    }
}

// A control set between frames makes the next frame run, whatever its value; a
// still world that settled is counted, not run, until then. A state saved with a
// control set since the last frame says so, and its next frame runs.
TEST(Run, ASetControlEndsTheRepeatsAndASavedStateKeepsThat) {
    TRun run(SmallWorld(0, false), {});
    run.Step(300, [] { return true; });
    ASSERT_TRUE(run.NextRepeats());
    EXPECT_FALSE(run.Advance()) << "counted, not run";
    EXPECT_EQ(run.Frame(), 301);
    run.Set(TRunControl::Skalen, kSkalenStart);
    EXPECT_FALSE(run.NextRepeats());
    TSavedState state;
    ASSERT_EQ(ReadState(run.StateBytes("0"), state), "");
    EXPECT_FALSE(TRun(state, std::nullopt, {}).NextRepeats());
    EXPECT_TRUE(run.Advance());
    EXPECT_TRUE(run.NextRepeats()) << "the same value changes nothing";
    run.Set(TRunControl::Skalen, 120);
    EXPECT_TRUE(run.Advance());
    EXPECT_EQ(run.Log().Changes().size(), 1u) << "a change to the value it had is not logged";
    EXPECT_EQ(run.BatchCommand().find("--change 303:skalen=120") != std::string::npos, true) << run.BatchCommand();
}

// A whole run reads every traced, measured and pictured frame, whether it ran the
// frames or counted the repeats: the same as a run that runs every frame.
TEST(Run, AWholeRunReadsWhatEveryFrameRunGives) {
    struct TCase {
        const char* name;
        bool move;
        std::int64_t frames, every, gifEvery;
        std::vector<TRunChange> changes;
    } cases[] = {
        {"still, a change late", false, 500, 7, 50, {{420, TRunControl::ProdKost, 300}}},
        {"moving, then still", true, 120, 5, 9, {{40, TRunControl::Move, 0}, {40, TRunControl::Skalen, 60}}},
        {"every beyond the end", false, 300, 1000, 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRunPlan plan;
        plan.Frames = c.frames;
        plan.Every = c.every;
        plan.GifEvery = c.gifEvery;
        plan.Measured = true;
        plan.Changes = c.changes;
        TRun fast(SmallWorld(5, c.move), {});
        TReads got;
        ASSERT_EQ(fast.Run(plan, got), TRunEnd::Done);

        TRun slow(SmallWorld(5, c.move), {});
        TReads want;
        want.Traced(0, slow.World());
        if (c.gifEvery > 0) want.Picture(0);
        for (std::int64_t f = 1; f <= c.frames; ++f) {
            for (const TRunChange& change : c.changes)
                if (change.Frame == f) slow.Set(change.Control, change.Value);
            slow.RunFrame();
            if (f % c.every == 0) want.Traced(f, slow.World());
            if (MeasuredFrame(f, c.every, c.frames)) want.Measured(f, slow.Metrics());
            if (c.gifEvery > 0 && f % c.gifEvery == 0) want.Picture(f);
        }
        EXPECT_EQ(got.traced, want.traced);
        EXPECT_EQ(got.measured, want.measured);
        EXPECT_EQ(got.pictures, want.pictures);
        EXPECT_TRUE(Snapshot(fast).markets == Snapshot(slow).markets);
    }
}

// A run loaded at frame A pictures frame A only where A is one of its every-K-th
// frames: its pictures are those the whole run has from A on.
TEST(Run, ALoadedRunPicturesTheFramesTheWholeRunDoes) {
    for (const std::int64_t a : {20, 23}) {
        TRunPlan whole;
        whole.Frames = 40;
        whole.GifEvery = 5;
        TRun one(SmallWorld(1, true), {});
        TReads all;
        one.Run(whole, all);

        TRun first(SmallWorld(1, true), {});
        first.Step(a, [] { return true; });
        TSavedState state;
        ASSERT_EQ(ReadState(first.StateBytes("0"), state), "");
        TRun loaded(state, std::nullopt, {});
        TRunPlan rest = whole;
        rest.Frames = 40 - a;
        TReads part;
        loaded.Run(rest, part);
        std::vector<std::int64_t> fromA;
        for (std::int64_t f : all.pictures)
            if (f >= a) fromA.push_back(f);
        EXPECT_EQ(part.pictures, fromA) << "loaded at " << a;
    }
}

TEST(Run, StopsWhereFewMarketsAreLeftOrWhereTheCallerSays) {
    TRunPlan plan;
    plan.Frames = 400;
    plan.StopSurvivors = 100;  // every world has fewer
    plan.Measured = true;
    TRun run(SmallWorld(0, true), {});
    TReads reads;
    EXPECT_EQ(run.Run(plan, reads), TRunEnd::Stopped);
    EXPECT_EQ(run.Frame(), 1);
    ASSERT_EQ(reads.measured.size(), 1u);
    EXPECT_EQ(reads.measured[0].first, 1);

    struct TImpatient : TRunWatcher {
        int asked = 0;
        bool GoOn() override { return ++asked < 4; }
    } impatient;
    TRun other(SmallWorld(0, true), {});
    plan.StopSurvivors = -1;
    EXPECT_EQ(other.Run(plan, impatient), TRunEnd::Interrupted);
    EXPECT_EQ(other.Frame(), 3);
}

TEST(Run, ChecksItsPlan) {
    const auto plan = [](std::int64_t frames, std::int64_t every, std::vector<TRunChange> changes = {}) {
        TRunPlan p;
        p.Frames = frames;
        p.Every = every;
        p.Changes = std::move(changes);
        return p;
    };
    struct TCase {
        TRunPlan plan;
        std::int64_t start;
        std::string error;  // a part of it; empty: good
    } cases[] = {
        {plan(10, 1), 0, ""},
        {plan(kFramesMax, 1), 0, ""},
        {plan(kFramesMax - 5, 1), 5, ""},
        {plan(kFramesMax - 4, 1), 5, "go beyond the last frame number"},
        {plan(10, 0), 0, "--every"},
        {plan(10, 1, {{11, TRunControl::Move, 1}}), 0, "outside the loaded run"},
        {plan(10, 1, {{5, TRunControl::Move, 1}}), 5, "allowed: a frame from 6 to 15"},
        {plan(0, 1, {{1, TRunControl::Move, 1}}), 0, "with --frames 0"},
    };
    for (const TCase& c : cases) {
        const std::string got = TRun::CheckPlan(c.plan, c.start);
        if (c.error.empty()) {
            EXPECT_EQ(got, "");
        } else {
            EXPECT_NE(got.find(c.error), std::string::npos) << got;
        }
    }
}

}  // namespace
}  // namespace orvalis
