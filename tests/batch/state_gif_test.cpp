// Saved states and GIF recordings of orvalis-batch: a run saved after A frames and
// loaded for B more writes what one run of A + B frames writes; every GIF frame is
// the picture --png writes after its frame; bad state files are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/support/pictures.h"
#include "tool.h"

namespace orvalis::batch::test {
namespace {

namespace fs = std::filesystem;

using testpic::TGifFrames;
using testpic::TRgbImage;

TRgbImage DecodePng(const std::string& bytes) {
    std::string error;
    TRgbImage d = testpic::DecodePng(bytes, error);
    if (!error.empty()) ADD_FAILURE() << error;
    return d;
}

// The frames as shown; every frame is drawn over the one before.
TGifFrames DecodeGif(const std::string& bytes) {
    std::string error;
    TGifFrames out = testpic::DecodeGif(bytes, error);
    if (!error.empty()) ADD_FAILURE() << error;
    for (int mode : out.Disposals) EXPECT_EQ(mode, DISPOSE_DO_NOT);
    return out;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectRun(const TToolResult& r, const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += a + " ";
    ASSERT_EQ(r.ExitStatus, 0) << text << "\n" << r.Err;
}

// The lines of a CSV whose first field, a frame number, is at least from.
std::string RowsFrom(const std::string& csv, long long from) {
    std::istringstream in(csv);
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    while (std::getline(in, line))
        if (std::stoll(line) >= from) out += line + "\n";
    return out;
}

// The lines of frames from to to.
std::string RowsBetween(const std::string& csv, long long from, long long to) {
    std::istringstream in(csv);
    std::string line, out;
    std::getline(in, line);
    while (std::getline(in, line))
        if (std::stoll(line) >= from && std::stoll(line) <= to) out += line + "\n";
    return out;
}

struct TSplit {
    const char* name;
    std::vector<std::string> setup;   // the world and its controls: the whole run and the first part
    std::vector<std::string> whole;   // the whole run's own options
    std::vector<std::string> first;   // those of the part saved
    std::vector<std::string> second;  // those of the part loaded
    long long a, b;
    long long gifEvery;
};

// clang-format off
const TSplit kSplits[] = {
    {"still", {}, {}, {}, {}, 20, 15, 1},
    {"moving", {"--move", "--skalen", "60"}, {}, {}, {}, 30, 20, 1},
    {"changes_on_both_sides", {"--move"},
     {"--change", "10:skalen=80", "--change", "40:fahrt-kost=30"},
     {"--change", "10:skalen=80"}, {"--change", "40:fahrt-kost=30"}, 25, 25, 5},
    {"controls_given_on_loading", {},
     {"--change", "26:prod-kost=300", "--change", "26:move=1"}, {}, {"--prod-kost", "300", "--move"}, 25, 10, 5},
    {"odd_size", {"--width", "101", "--height", "37", "--markets", "3", "--move", "--seed", "9"}, {}, {}, {}, 40, 17, 8},
    {"hundred_markets", {"--markets", "100", "--move"}, {}, {}, {}, 4, 4, 1},
    {"repeated_frame_saved", {"--width", "200", "--height", "120", "--markets", "4"},
     {"--change", "80:skalen=60"}, {}, {"--change", "80:skalen=60"}, 60, 40, 3},
    // The state's frame between two pictures: the loaded run's GIF starts at the
    // next one, as the whole run's goes on.
    {"loaded_between_pictures", {"--move", "--markets", "5"}, {}, {}, {}, 23, 19, 5},
    {"still_loaded_between_pictures", {"--width", "200", "--height", "120"}, {}, {}, {}, 61, 30, 7},
    {"far_off_the_field", {"--width", "16", "--height", "16", "--markets", "2", "--move"}, {}, {}, {},
     150000, 30, 50000},
};
// clang-format on

class BatchSplit : public ::testing::TestWithParam<TSplit> {};

TEST_P(BatchSplit, SavedAndLoadedEqualsOneRun) {
    const TSplit& c = GetParam();
    TScratchDir dir;
    auto outputs = [&](const std::string& p) {
        return std::vector<std::string>{"--trace", p + ".csv", "--metrics", p + ".m", "--cells", p + ".cells",
                                        "--png", p + ".png", "--gif", p + ".gif", "--gif-every",
                                        std::to_string(c.gifEvery), "--every", "1", "--plot", p + ".svg"};
    };
    std::vector<std::string> whole = Join(Join(c.setup, c.whole), {"--frames", std::to_string(c.a + c.b)});
    if (c.a < 1000) whole = Join(whole, outputs("whole"));
    else whole = Join(whole, {"--png", "whole.png", "--cells", "whole.cells", "--gif", "whole.gif", "--gif-every",
                              std::to_string(c.gifEvery), "--metrics", "whole.m", "--every", "10", "--plot", "whole.svg"});
    const std::vector<std::string> first =
        Join(Join(c.setup, c.first), {"--frames", std::to_string(c.a), "--save-state", "a.state"});
    std::vector<std::string> second = Join({"--load-state", "a.state", "--frames", std::to_string(c.b)}, c.second);
    if (c.a < 1000) second = Join(second, outputs("second"));
    else second = Join(second, {"--png", "second.png", "--cells", "second.cells", "--gif", "second.gif",
                                "--gif-every", std::to_string(c.gifEvery), "--metrics", "second.m", "--every", "10",
                                "--plot", "second.svg"});
    for (const auto& args : {whole, first, second}) ExpectRun(RunTool(args, dir.Path()), args);
    if (HasFatalFailure()) return;

    const fs::path d = dir.Path();
    EXPECT_EQ(ReadFile(d / "second.png"), ReadFile(d / "whole.png"));
    EXPECT_EQ(ReadFile(d / "second.cells"), ReadFile(d / "whole.cells"));
    // The chart of the whole run: the state carries the shares of the frames before it.
    EXPECT_TRUE(ReadFile(d / "second.svg") == ReadFile(d / "whole.svg")) << "the loaded run's chart";
    EXPECT_EQ(ReadFile(d / "second.m"), RowsFrom(ReadFile(d / "whole.m"), c.a + 1));
    if (c.a < 1000) {
        EXPECT_EQ(ReadFile(d / "second.csv"), RowsFrom(ReadFile(d / "whole.csv"), c.a));
    }
    const TGifFrames all = DecodeGif(ReadFile(d / "whole.gif")), rest = DecodeGif(ReadFile(d / "second.gif"));
    // The whole run's pictures before frame a.
    const std::size_t skip = std::size_t((c.a + c.gifEvery - 1) / c.gifEvery);
    ASSERT_EQ(rest.Frames.size() + skip, all.Frames.size());
    for (std::size_t i = 0; i < rest.Frames.size(); ++i)
        EXPECT_TRUE(rest.Frames[i] == all.Frames[skip + i]) << "GIF frame " << i << " of the loaded run";
}

INSTANTIATE_TEST_SUITE_P(Table, BatchSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchState, ASeedForksTheFutureAndNotThePast) {
    TScratchDir dir;
    ExpectRun(RunTool({"--frames", "20", "--move", "--save-state", "s"}, dir.Path()), {});
    auto rest = [&](std::vector<std::string> extra) {
        const TToolResult r = RunTool(Join({"--load-state", "s", "--frames", "10", "--trace", "-"}, extra), dir.Path());
        EXPECT_EQ(r.ExitStatus, 0) << r.Err;
        return r.Out;
    };
    const std::string same = rest({}), fork = rest({"--seed", "7"});
    EXPECT_EQ(RowsBetween(same, 20, 20), RowsBetween(fork, 20, 20));  // frame 20 as saved
    EXPECT_NE(RowsBetween(same, 21, 30), RowsBetween(fork, 21, 30));
    EXPECT_EQ(fork, rest({"--seed", "7"}));
}

TEST(BatchState, BadStatesAndContradictionsAreRefusedWithNothingWritten) {
    TScratchDir dir;
    ExpectRun(RunTool({"--frames", "3", "--width", "40", "--height", "30", "--save-state", "good"}, dir.Path()), {});
    const std::string good = ReadFile(dir.Path() / "good");
    WriteFile(dir.Path() / "short", good.substr(0, good.size() - 1));
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 1;
    WriteFile(dir.Path() / "flipped", flipped);
    WriteFile(dir.Path() / "foreign", "GIF89a and so on");
    struct TBad {
        std::vector<std::string> args;
        const char* says;
    };
    const TBad bad[] = {
        {{"--load-state", "short"}, "--load-state 'short': truncated"},
        {{"--load-state", "flipped"}, "--load-state 'flipped': corrupted: checksum mismatch"},
        {{"--load-state", "foreign"}, "--load-state 'foreign': not an Orvalis state file"},
        {{"--load-state", "missing"}, "--load-state 'missing': cannot read: No such file"},
        {{"--load-state", "good", "--width", "40"}, "--width cannot go with --load-state"},
        {{"--load-state", "good", "--markets", "10"}, "--markets cannot go with --load-state"},
        {{"--load-state", "good", "--frames", "5", "--change", "3:skalen=5"}, "allowed: a frame from 4 to 8"},
        {{"--load-state", "good", "--frames", "5", "--change", "9:skalen=5"}, "allowed: a frame from 4 to 8"},
        {{"--load-state", "good", "--frames", "4611686018427387904"}, "go beyond the last frame number"},
        {{"--gif-delay", "10"}, "--gif-delay: '10' is out of range; allowed: a whole number from 20 to 655350"},
    };
    for (const TBad& b : bad) {
        const TToolResult r = RunTool(Join(b.args, {"--png", "out.png", "--save-state", "out.state"}), dir.Path());
        EXPECT_EQ(r.ExitStatus, 2) << b.says;
        EXPECT_NE(r.Err.find(b.says), std::string::npos) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_FALSE(fs::exists(dir.Path() / "out.png"));
        EXPECT_FALSE(fs::exists(dir.Path() / "out.state"));
    }
}

// The loaded state is an input: no output may replace it, by its name or through a
// link, and nothing is written when one tries.
TEST(BatchState, NoOutputMayNameTheLoadedState) {
    TScratchDir dir;
    ExpectRun(RunTool({"--frames", "3", "--width", "40", "--height", "30", "--save-state", "in.state"}, dir.Path()),
              {});
    const std::string saved = ReadFile(dir.Path() / "in.state");
    fs::create_symlink("in.state", dir.Path() / "link");
    for (const char* option : {"--gif", "--png", "--trace", "--cells", "--plot", "--metrics", "--save-state"}) {
        for (const char* name : {"in.state", "link", "./in.state"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            const TToolResult r =
                RunTool({"--load-state", "in.state", "--frames", "2", "--metrics", "m.csv", option, name}, dir.Path());
            EXPECT_EQ(r.ExitStatus, 2);
            EXPECT_EQ(r.Err, std::string("orvalis-batch: ") + option + " names --load-state ('" + name +
                                 "'); choose another file for it\n");
            EXPECT_EQ(ReadFile(dir.Path() / "in.state"), saved);
            EXPECT_FALSE(fs::exists(dir.Path() / "m.csv"));
            EXPECT_TRUE(fs::is_symlink(dir.Path() / "link"));
        }
    }
}

// Every GIF frame is the picture --png writes after its frame: the setup's, every
// K-th frame's and the last one's.
TEST(BatchGif, EveryFrameIsThePngOfItsFrame) {
    TScratchDir dir;
    const std::vector<std::string> run = {"--move", "--skalen", "60", "--markets", "12"};
    ExpectRun(RunTool(Join(run, {"--frames", "23", "--gif", "g.gif", "--gif-every", "5", "--gif-delay", "35"}),
                      dir.Path()),
              {});
    const TGifFrames gif = DecodeGif(ReadFile(dir.Path() / "g.gif"));
    const int frames[] = {0, 5, 10, 15, 20, 23};
    ASSERT_EQ(gif.Frames.size(), std::size(frames));
    for (std::size_t i = 0; i < gif.Frames.size(); ++i) {
        ExpectRun(RunTool(Join(run, {"--frames", std::to_string(frames[i]), "--png", "f.png"}), dir.Path()), {});
        EXPECT_TRUE(gif.Frames[i] == DecodePng(ReadFile(dir.Path() / "f.png"))) << "frame " << frames[i];
    }
    // 35 ms a frame: the frames start at 0, 35, 70, 105, 140, 175 and end at 210 ms,
    // each at its nearest hundredth, ties to even: 0, 4, 7, 10, 14, 18, 21.
    EXPECT_EQ(gif.Delays, (std::vector<int>{4, 3, 3, 4, 4, 3}));
}

TEST(BatchGif, AStillWorldCostsAlmostNothingAndTheBytesRepeat) {
    TScratchDir dir;
    const std::vector<std::string> args = {"--frames", "400", "--width", "200", "--height", "120", "--gif", "-"};
    const TToolResult a = RunTool(args, dir.Path()), b = RunTool(args, dir.Path());
    ExpectRun(a, args);
    EXPECT_EQ(a.Out, b.Out);
    const TGifFrames gif = DecodeGif(a.Out);
    ASSERT_EQ(gif.Frames.size(), 401u);
    // Once the world stands still, each frame is a few dozen bytes.
    ExpectRun(RunTool({"--frames", "200", "--width", "200", "--height", "120", "--gif", "short.gif"}, dir.Path()), {});
    const std::size_t shorter = ReadFile(dir.Path() / "short.gif").size();
    EXPECT_LT(a.Out.size() - shorter, 200u * 40u);
    EXPECT_TRUE(gif.Frames[400] == gif.Frames[300]);
}

}  // namespace
}  // namespace orvalis::batch::test
