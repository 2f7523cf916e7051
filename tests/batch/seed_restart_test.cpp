// A world rebuilt with a start value runs as the batch tool runs with that seed.
#include <gtest/gtest.h>

#include "platform/rtl.h"
#include "steer/run.h"
#include "tool.h"

namespace orvalis::batch::test {
namespace {

// The markets after the frames a world has run, as the trace shows them.
void ExpectMarketsAsTraced(TWorld& world, const std::vector<TTraceRow>& rows) {
    ASSERT_EQ(rows.size(), world.MarktList.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TAgent& m = *world.MarktList[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].X, m.PositionX());
        EXPECT_EQ(rows[i].Y, m.PositionY());
        EXPECT_EQ(rows[i].StepX, m.StepX());
        EXPECT_EQ(rows[i].StepY, m.StepY());
        EXPECT_EQ(rows[i].Customers, m.Customers);
        EXPECT_EQ(rows[i].Price, m.Price);
    }
}

TEST(BatchSeed, ARebuildWithTheSeedRepeatsTheSeededRun) {
    const std::uint32_t seed = 123456789u;
    const int markets = 14, frames = 30;
    TScratchDir dir;
    const TToolResult run = RunTool({"--seed", std::to_string(seed), "--markets", std::to_string(markets),
                                     "--move", "--frames", std::to_string(frames), "--trace", "-"},
                                    dir.Path());
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const std::vector<TTraceRow> rows = ParseTrace(run.Out);

    // A run that ran from the program's own start first, as the window's does.
    TFixedSteering steering;
    TRun::TOptions options;
    options.Painting = TPainting::EveryFrame;
    TRun window(steering, markets, kRandSeedStart, options);
    steering.Move = true;
    for (int i = 0; i < 7; ++i) window.RunFrame();

    steering.Move = false;
    window.Restart(seed, markets);
    ExpectMarketsAsTraced(window.World(), FrameRows(rows, 0));
    steering.Move = true;
    for (int i = 0; i < frames; ++i) window.RunFrame();
    ExpectMarketsAsTraced(window.World(), FrameRows(rows, frames));
}

}  // namespace
}  // namespace orvalis::batch::test
