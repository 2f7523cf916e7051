// The trace of the first frames against fixtures, and runs that repeat themselves.
#include <gtest/gtest.h>

#include <sstream>

#include "tool.h"

namespace orvalis::batch::test {
namespace {

// Runs the batch tool in scratch directories and compares what it writes byte for byte. The
// expected text comes from a stored fixture, from a full trace filtered by frame, or from a second
// run with the same options. Each run's exit status is asserted before its output is read, so a
// failed run reports its error text instead of a long mismatch.
struct TGolden {
    const char* Fixture;
    std::vector<std::string> Options;
};

const TGolden kGoldens[] = {
    {"default-5-frames.csv", {"--frames", "5"}},
    {"move-5-frames.csv", {"--frames", "5", "--move"}},
};

TEST(BatchGolden, FirstFramesMatchTheFixturesByteForByte) {
    for (const TGolden& g : kGoldens) {
        SCOPED_TRACE(g.Fixture);
        const std::string expected = Fixture(g.Fixture);
        TScratchDir dir;
        // Both runs extend their own copy, so the file and stdout variants start from the same
        // options and differ only in the trace target.
        std::vector<std::string> toFile = g.Options;
        toFile.insert(toFile.end(), {"--trace", "trace.csv"});
        const TToolResult file = RunTool(toFile, dir.Path());
        ASSERT_EQ(file.ExitStatus, 0) << file.Err;
        EXPECT_EQ(file.Err, "");
        EXPECT_EQ(ReadFile(dir / "trace.csv"), expected);

        std::vector<std::string> toStdout = g.Options;
        toStdout.insert(toStdout.end(), {"--trace", "-"});
        const TToolResult out = RunTool(toStdout, dir.Path());
        ASSERT_EQ(out.ExitStatus, 0) << out.Err;
        EXPECT_EQ(out.Out, expected);
    }
}

TEST(BatchGolden, EveryTracesFrameZeroAndTheMultiplesOnly) {
    TScratchDir dir;
    const TToolResult all = RunTool({"--frames", "12", "--move", "--trace", "-"}, dir.Path());
    // Frame 12 is the last one but no multiple of 5, so the trace must leave it out.
    const TToolResult some = RunTool({"--frames", "12", "--move", "--every", "5", "--trace", "-"}, dir.Path());
    ASSERT_EQ(all.ExitStatus, 0) << all.Err;
    ASSERT_EQ(some.ExitStatus, 0) << some.Err;
    // The header, then exactly the rows of frames 0, 5 and 10 of the full trace.
    std::string expected = "frame,market,x,y,step_x,step_y,customers,price\n";
    std::istringstream in(all.Out);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // The whole first field is compared, so frame 10 is not taken for frame 1, nor 5 for a
        // longer number.
        const std::string frame = line.substr(0, line.find(','));
        if (frame == "0" || frame == "5" || frame == "10") expected += line + "\n";
    }
    EXPECT_EQ(some.Out, expected);
}

TEST(BatchRepeat, SameOptionsTwiceGiveIdenticalFiles) {
    const std::vector<std::string> args = {"--frames", "40",        "--move",   "--change", "10:skalen=120",
                                           "--change", "25:move=0", "--trace",  "t.csv",    "--cells",
                                           "c.txt",    "--png",     "p.png",    "--plot",   "s.svg"};
    // The file names in args are relative, so separate directories keep the second run from
    // overwriting the first one's files.
    TScratchDir first, second;
    const TToolResult a = RunTool(args, first.Path());
    const TToolResult b = RunTool(args, second.Path());
    ASSERT_EQ(a.ExitStatus, 0) << a.Err;
    ASSERT_EQ(b.ExitStatus, 0) << b.Err;
    EXPECT_EQ(first.Entries(), (std::vector<std::string>{"c.txt", "p.png", "s.svg", "t.csv"}));
    for (const char* name : {"t.csv", "c.txt", "p.png", "s.svg"}) {
        SCOPED_TRACE(name);
        const std::string content = ReadFile(first / name);
        // Two empty files would also compare equal.
        EXPECT_FALSE(content.empty());
        EXPECT_EQ(content, ReadFile(second / name));
    }
}

}  // namespace
}  // namespace orvalis::batch::test
