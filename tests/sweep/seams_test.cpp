// orvalis-sweep at the seams it shares with the other front ends: paths that name
// no file of their own, a table behind a link, the resume command pasted back, and
// a run whose world cannot get its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

namespace fs = std::filesystem;

const std::string kSweep = ORVALIS_SWEEP_EXE;
const std::string kBatch = ORVALIS_BATCH_EXE;

constexpr const char* kSmall =
    "frames = 20\nevery = 10\n[parameters]\nmarkets = [2, 3]\nwidth = 40\nheight = 24\nseed = [0, 1]\n";

// The sweep run by a shell, with the shell's text before it ("ulimit ...; ", "> f").
TResult Shell(const std::string& before, const std::vector<std::string>& args, const std::string& after,
              const fs::path& cwd) {
    std::string line = before + "exec \"$0\"";
    for (std::size_t i = 1; i <= args.size(); ++i) line += " \"$" + std::to_string(i) + "\"";
    std::vector<std::string> shellArgs = {"-c", line + after, kSweep};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", shellArgs, cwd);
}

TEST(SweepSeams, PathsThatNameNoFileOfTheirOwnAreRefusedWithNothingWritten) {
    struct TCase {
        const char* what;
        std::string experiment;
        std::vector<std::string> args;
        std::string redirect;  // of standard output, by the shell
        std::string message;
    };
    const TCase cases[] = {
        {"a start state with a NUL byte", "frames = 5\nstart = \"s.state\\u0000junk\"\n", {"exp.toml", "--out", "t.csv"},
         "", "orvalis-sweep: exp.toml:2:9: start: 's.state\\x00junk' holds a NUL byte, which no file name can hold\n"},
        {"a table on standard output, a file", kSmall, {"exp.toml", "--out", "/dev/stdout"}, " > o.txt",
         "orvalis-sweep: --out: '/dev/stdout' leads to '/proc/self/fd/1', which is no file in a directory of files; "
         "the sweep writes its files whole at the end, the table with its journal beside it; name one in a "
         "directory of yours\n"},
        {"a table on /dev/fd/1, a file", kSmall, {"exp.toml", "--out", "/dev/fd/1"}, " > o.txt",
         "orvalis-sweep: --out: '/dev/fd/1' is no file in a directory of files;"},
        {"a chart in /dev", kSmall, {"exp.toml", "--out", "t.csv", "--plot", "/dev/orvalis-chart.svg"}, "",
         "orvalis-sweep: --plot: '/dev/orvalis-chart.svg' is no file in a directory of files;"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TScratch dir;
        Write(dir.Path() / "exp.toml", c.experiment);
        ASSERT_EQ(RunProcess(kBatch, {"--frames", "2", "--width", "40", "--height", "24", "--save-state", "s.state"},
                             dir.Path())
                      .Status,
                  0);
        const std::string state = Read(dir.Path() / "s.state");
        const TResult r = Shell("", c.args, c.redirect, dir.Path());
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        std::vector<std::string> entries = {"exp.toml", "s.state"};
        if (!c.redirect.empty()) entries.insert(entries.begin() + 1, "o.txt");
        EXPECT_EQ(dir.Entries(), entries);
        EXPECT_EQ(Read(dir.Path() / "s.state"), state);
        EXPECT_FALSE(fs::exists("/dev/stdout.journal") || fs::exists("/dev/orvalis-chart.svg"));
    }
}

// Two names of one table meet at one journal, beside the file itself; the resume
// command it prints pastes back as the words it was given.
TEST(SweepSeams, ATableBehindALinkHasItsJournalBesideTheFileAndTheResumeCommandPastesBack) {
    TScratch dir;
    Write(dir.Path() / "exp.toml", kSmall);
    fs::create_directory(dir.Path() / "real");
    Write(dir.Path() / "real" / "table.csv", "old\n");
    fs::create_symlink("real/table.csv", dir.Path() / "link.csv");
    Write(dir.Path() / "real" / "table.csv.journal", "orvalis-sweep journal 2\nexperiment x\n");
    const TResult r = RunProcess(kSweep, {"exp.toml", "--out", "link.csv", "--plot-metric", "hhi"}, dir.Path());
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("'real/table.csv.journal' holds the runs of an unfinished sweep; add --resume to go on "
                         "with it (orvalis-sweep exp.toml --out link.csv --plot-metric hhi --resume)"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(dir.Path() / "link.csv.journal"));

    // A design's analysis file with a quote and a space in its name.
    Write(dir.Path() / "design.toml",
          "frames = 3\n[design]\nkind = \"lhs\"\nsamples = 4\n[parameters]\nwidth = 16\nheight = 16\n"
          "skalen = { min = 0, max = 150 }\n");
    Write(dir.Path() / "t.csv.journal", "orvalis-sweep journal 2\nexperiment x\n");
    const std::string analysis = "an a'l.csv; touch pwned";
    const TResult d = RunProcess(kSweep, {"design.toml", "--out", "t.csv", "--analysis", analysis}, dir.Path());
    EXPECT_EQ(d.Status, 2);
    const std::string command = "orvalis-sweep design.toml --out t.csv --analysis 'an a'\\''l.csv; touch pwned' --resume";
    ASSERT_NE(d.Err.find("(" + command + ")"), std::string::npos) << d.Err;
    // Pasted into a shell, the command gives the sweep exactly those words.
    const TResult echoed = RunProcess("/bin/sh", {"-c", "set -- " + command + "; printf '%s\\n' \"$@\""}, dir.Path());
    EXPECT_EQ(echoed.Out, "orvalis-sweep\ndesign.toml\n--out\nt.csv\n--analysis\n" + analysis + "\n--resume\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "pwned"));
}

// Under a limit of the address space, a run whose world is too large for it ends
// the sweep with one line; the runs before are kept, and the resume without the
// limit gives the table of a sweep that never stopped.
TEST(SweepSeams, ARunOutOfMemoryEndsTheSweepWithItsJournalKept) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    TScratch dir;
    const std::string experiment = "frames = 3\n[parameters]\nwidth = [8, 4096]\nheight = [8, 4096]\n";
    Write(dir.Path() / "exp.toml", experiment);
    const TResult r = Shell("ulimit -v 120000; ", {"exp.toml", "--out", "t.csv", "--jobs", "1"}, "", dir.Path());
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err,
              "orvalis-sweep: run 4 cannot get the memory its world needs; stopped with 3 of 4 runs done; they are "
              "kept in 't.csv.journal'. To go on: orvalis-sweep exp.toml --out t.csv --resume\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv.journal"}));
    ASSERT_EQ(RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--resume"}, dir.Path()).Status, 0);
    Write(dir.Path() / "again.toml", experiment);
    ASSERT_EQ(RunProcess(kSweep, {"again.toml", "--out", "whole.csv"}, dir.Path()).Status, 0);
    EXPECT_EQ(Read(dir.Path() / "t.csv"), Read(dir.Path() / "whole.csv"));
#endif
}

}  // namespace
}  // namespace orvalis::sweep::test
