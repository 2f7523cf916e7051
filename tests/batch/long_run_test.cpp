// A long run with moving markets, past the frame where the velocities leave the
// 32-bit range: it ends normally and repeats itself exactly.
//
// The velocities do not depend on the picture's size: setup draws the same number
// of values whatever the size, and movement draws only for the velocities. So a
// small picture gives the default world's velocities at a fraction of the frame's
// cost, and the long run uses one; the first test shows the velocities agree.
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "tool.h"

namespace orvalis::batch::test {
namespace {

constexpr double kInt32Span = 2147483648.0;  // 2^31

TEST(BatchLongRun, VelocitiesOfASmallPictureAreThoseOfTheDefaultWorld) {
    TScratchDir dir;
    const TToolResult big = RunTool({"--frames", "300", "--move", "--trace", "-"}, dir.Path());
    const TToolResult small =
        RunTool({"--frames", "300", "--move", "--width", "32", "--height", "24", "--trace", "-"}, dir.Path());
    ASSERT_EQ(big.ExitStatus, 0) << big.Err;
    ASSERT_EQ(small.ExitStatus, 0) << small.Err;
    const auto a = ParseTrace(big.Out), b = ParseTrace(small.Out);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 301u * 10u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].StepX, b[i].StepX) << "frame " << a[i].Frame << " market " << a[i].Market;
        ASSERT_EQ(a[i].StepY, b[i].StepY) << "frame " << a[i].Frame << " market " << a[i].Market;
    }
}

TEST(BatchLongRun, MovingPastThe32BitVelocitiesRunsCleanAndRepeatsItself) {
    const std::vector<std::string> args = {"--frames", "200000", "--move",  "--width",  "32",    "--height",
                                           "24",       "--every",  "500",   "--trace",  "t.csv", "--cells",
                                           "c.txt",    "--png",    "p.png", "--plot",   "s.svg"};
    TScratchDir first, second;
    const TToolResult a = RunTool(args, first.Path());
    ASSERT_EQ(a.ExitStatus, 0) << a.Err;
    EXPECT_EQ(a.Err, "");
    const TToolResult b = RunTool(args, second.Path());
    ASSERT_EQ(b.ExitStatus, 0) << b.Err;
    for (const char* name : {"t.csv", "c.txt", "p.png", "s.svg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(first / name), ReadFile(second / name));
    }

    const auto rows = ParseTrace(ReadFile(first / "t.csv"));
    ASSERT_EQ(rows.size(), 401u * 10u);
    long long crossed = -1;
    for (const auto& r : rows) {
        if (crossed < 0 && std::max(std::fabs(r.StepX), std::fabs(r.StepY)) >= kInt32Span) crossed = r.Frame;
        // Every position is a 32-bit integer, however far the velocity reaches.
        EXPECT_GE(r.X, -2147483648LL);
        EXPECT_LE(r.X, 2147483647LL);
        EXPECT_GE(r.Y, -2147483648LL);
        EXPECT_LE(r.Y, 2147483647LL);
    }
    ASSERT_GT(crossed, 0) << "no velocity left the 32-bit range";
    EXPECT_LT(crossed, 190000);
    std::cout << "first traced frame with a velocity beyond 2^31: " << crossed << "\n";
}

}  // namespace
}  // namespace orvalis::batch::test
