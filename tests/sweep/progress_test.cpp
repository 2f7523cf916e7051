// The sweep's progress line: runs under way count by their frames, so the line
// moves and tells the time left before the first run is done; and the frames a
// run counts as it goes add up to the frames its result says it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tools/sweep/runner.h"
#include "tools/sweep/sweep.h"

namespace orvalis::sweep {
namespace {

TEST(SweepProgress, LineCountsRunsUnderWayByTheirFrames) {
    struct TCase {
        std::int64_t Done, Runs, Frames, UnderWay, DoneHere;
        double FramesHere, Seconds;
        const char* Line;
    };
    const TCase cases[] = {
        // No run done yet: six runs of 1000 frames, 1500 frames into them in 3 s.
        {0, 6, 1000, 1500, 0, 1500, 3.0, "1500 of 6000 frames (25 %), 1.5 of 6 runs, 500 frames/s, 9 s left"},
        // Two done (one stopped early after 400 frames), one half way.
        {2, 6, 1000, 500, 2, 1900, 5.0, "2500 of 6000 frames (42 %), 2.5 of 6 runs, 380 frames/s, 7 s left"},
        // Resumed: four runs were done before this process, which has done none yet.
        {4, 6, 1000, 100, 0, 100, 1.0, "4100 of 6000 frames (68 %), 4.1 of 6 runs, 100 frames/s, 19 s left"},
        // All done: nothing left to say about the time.
        {6, 6, 1000, 0, 6, 6000, 2.0, "6000 of 6000 frames (100 %), 6.0 of 6 runs, 3000 frames/s"},
        // Nothing reached yet: no pace, no time left.
        {0, 3, 50, 0, 0, 0, 1.5, "0 of 150 frames (0 %), 0.0 of 3 runs, 0 frames/s"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProgressLine(c.Done, c.Runs, c.Frames, c.UnderWay, c.DoneHere, c.FramesHere, c.Seconds), c.Line);
}

TEST(SweepProgress, ARunCountsItsFramesUpToTheFramesItTook) {
    struct TCase {
        const char* Name;
        const char* Toml;
    };
    const TCase cases[] = {
        {"runs to its end", "frames = 30\n[parameters]\nmove = true\nwidth = 96\nheight = 64\n"},
        {"stops early", "frames = 400\nstop-survivors = 9\n[parameters]\nmove = true\nwidth = 96\nheight = 64\n"},
        {"repeats its state", "frames = 5000\n[parameters]\nwidth = 96\nheight = 64\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TParsedExperiment parsed = ParseExperiment(c.Toml, "exp.toml");
        ASSERT_EQ(parsed.Error, "");
        const std::atomic<bool> stop{false};
        std::atomic<std::int64_t> counted{0};
        const auto result = RunOne(parsed.Experiment, parsed.Experiment.RunAt(1), stop, &counted);
        ASSERT_TRUE(result);
        EXPECT_EQ(counted.load(), result->Frames);
        EXPECT_EQ(result->Measured.size(), std::size_t(std::count(result->Rows.begin(), result->Rows.end(), '\n')));
    }
}

}  // namespace
}  // namespace orvalis::sweep
