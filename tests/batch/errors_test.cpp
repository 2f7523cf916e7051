// Bad command lines and outputs that cannot be written: one line on standard error,
// a non-zero exit status, and no file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tool.h"

namespace orvalis::batch::test {
namespace {

struct TBadInput {
    std::vector<std::string> Args;
    const char* Message;  // the whole line, after "orvalis-batch: "
};

// The frame limit is 2^62. A number too large for 64 bits, such as 99999999999999999999, still
// counts as out of range, while an empty text, a plus sign or a fraction is no whole number.
// --change is held against --frames once the whole line is read: frame 5 is refused for --frames 4
// although that option comes later, and frame 1001 for the 1000 frames that apply when none are
// given.
const TBadInput kBadInputs[] = {
    {{"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
    {{"--frames=3", "extra"}, "unexpected argument 'extra'; options start with -- (see --help)"},
    {{"--frames"}, "--frames needs a value: a whole number from 0 to 4611686018427387904"},
    {{"--trace"}, "--trace needs a value: a file name"},
    {{"--frames", "ten"}, "--frames: 'ten' is not a whole number; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--frames", "-1"}, "--frames: '-1' is out of range; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--frames", "99999999999999999999"},
     "--frames: '99999999999999999999' is out of range; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--frames", ""}, "--frames: '' is not a whole number; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--frames", "+5"}, "--frames: '+5' is not a whole number; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--prod-kost", "0"}, "--prod-kost: '0' is out of range; allowed: a whole number from 1 to 1000"},
    {{"--prod-kost=1001"}, "--prod-kost: '1001' is out of range; allowed: a whole number from 1 to 1000"},
    {{"--prod-kost", "1.5"}, "--prod-kost: '1.5' is not a whole number; allowed: a whole number from 1 to 1000"},
    {{"--fahrt-kost", "101"}, "--fahrt-kost: '101' is out of range; allowed: a whole number from 1 to 100"},
    {{"--skalen", "-1"}, "--skalen: '-1' is out of range; allowed: a whole number from 0 to 150"},
    {{"--skalen", "151"}, "--skalen: '151' is out of range; allowed: a whole number from 0 to 150"},
    {{"--width", "7"}, "--width: '7' is out of range; allowed: a whole number from 8 to 4096"},
    {{"--height", "4097"}, "--height: '4097' is out of range; allowed: a whole number from 8 to 4096"},
    {{"--markets", "0"}, "--markets: '0' is out of range; allowed: a whole number from 1 to 100"},
    {{"--every", "0"}, "--every: '0' is out of range; allowed: a whole number from 1 to 4611686018427387904"},
    {{"--every", "9223372036854775807"},
     "--every: '9223372036854775807' is out of range; allowed: a whole number from 1 to 4611686018427387904"},
    {{"--frames", "4611686018427387905"},
     "--frames: '4611686018427387905' is out of range; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--seed", "4294967296"}, "--seed: '4294967296' is out of range; allowed: a whole number from 0 to 4294967295"},
    {{"--stop-survivors", "101"}, "--stop-survivors: '101' is out of range; allowed: a whole number from 0 to 100"},
    {{"--move=1"}, "--move takes no value, got '--move=1'"},
    {{"--change", "1001:move=1"}, "--change: frame 1001 is beyond --frames 1000; allowed: a frame from 1 to 1000"},
    {{"--change", "5:skalen=3", "--frames", "4"},
     "--change: frame 5 is beyond --frames 4; allowed: a frame from 1 to 4"},
    {{"--frames", "0", "--change", "1:skalen=3"},
     "--change: frame 1 is beyond --frames 0; with no frames to run there is no frame to change"},
    {{"--change", "0:skalen=3"},
     "--change: frame '0' in '0:skalen=3' is out of range; allowed: a frame from 1 to --frames"},
    {{"--change", "x:skalen=3"},
     "--change: frame 'x' in 'x:skalen=3' is not a whole number; allowed: a frame from 1 to --frames"},
    {{"--change", "skalen=3"},
     "--change: 'skalen=3' is malformed; expected F:NAME=V with NAME prod-kost, fahrt-kost, skalen or move"},
    {{"--change", "3:skalen"},
     "--change: '3:skalen' is malformed; expected F:NAME=V with NAME prod-kost, fahrt-kost, skalen or move"},
    {{"--change", "3:speed=1"},
     "--change: 'speed' in '3:speed=1' is no control; allowed: prod-kost, fahrt-kost, skalen or move"},
    {{"--change", "3:move=2"},
     "--change: move value: '2' is out of range; allowed: 0 or 1 (in '3:move=2')"},
    {{"--change", "3:prod-kost=abc"},
     "--change: prod-kost value: 'abc' is not a whole number; allowed: a whole number from 1 to 1000 (in "
     "'3:prod-kost=abc')"},
    // Control characters in a value keep the message on one line.
    {{"--frames", "1\n2"}, "--frames: '1\\n2' is not a whole number; allowed: a whole number from 0 to 4611686018427387904"},
    {{"--change", "3:sk\talen\x1b=1"},
     "--change: 'sk\\talen\\x1b' in '3:sk\\talen\\x1b=1' is no control; allowed: prod-kost, fahrt-kost, skalen "
     "or move"},
    // A file option followed by another option has lost its file name.
    {{"--trace", "--move"},
     "--trace: '--move' looks like an option, not a file name; for a file of that name write './--move'"},
    {{"--plot=--x.svg"},
     "--plot: '--x.svg' looks like an option, not a file name; for a file of that name write './--x.svg'"},
};

TEST(BatchErrors, BadInputGetsOneLineStatusTwoAndNoFile) {
    for (const TBadInput& bad : kBadInputs) {
        std::string shown;
        for (const auto& a : bad.Args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        TScratchDir dir;
        // Every case asks for four output files too, so a file opened before the command line has
        // been checked in full would show up in the directory.
        std::vector<std::string> args = {"--trace", "t.csv", "--cells", "c.txt", "--png", "p.png", "--plot", "s.svg"};
        // The bad arguments go last: with more options behind it, a bare --frames would take the
        // next one as its value.
        args.insert(args.end(), bad.Args.begin(), bad.Args.end());
        const TToolResult r = RunTool(args, dir.Path());
        // Status 2 stands for a bad command line; an output that cannot be written ends with 1 in
        // the tests below.
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_EQ(r.Err, std::string("orvalis-batch: ") + bad.Message + "\n");
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(dir.Entries().empty());
    }
}

// A world that stands still from its first frame on gets its measured frames
// counted up to the largest run without passing the 64-bit limit.
TEST(BatchErrors, FramesAndIntervalsAtTheLimitMeasureTheRightFrames) {
    struct TCase {
        const char* frames;
        const char* every;
        std::vector<std::string> rows;  // frame numbers of the metrics' rows
    };
    // The last frame is measured even where the interval does not reach it, as with 10 frames, and
    // only once where it falls on the interval. With an interval of 2^62 - 1 the run of 2^62
    // frames gets two rows, one at the interval and one at the end. The next multiple of 2^62
    // would be 2^63, one more than a signed 64-bit number holds.
    const TCase cases[] = {
        {"10", "4611686018427387904", {"10"}},
        {"4611686018427387904", "4611686018427387904", {"4611686018427387904"}},
        {"4611686018427387904", "4611686018427387903", {"4611686018427387903", "4611686018427387904"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " every " + c.every);
        TScratchDir dir;
        // One market without --move on the smallest picture allowed lets the world settle at once;
        // 2^62 frames could not be run one by one.
        const TToolResult r = RunTool({"--frames", c.frames, "--every", c.every, "--markets", "1", "--width", "8",
                                       "--height", "8", "--metrics", "m.csv"},
                                      dir.Path());
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        std::vector<std::string> frames;
        const std::string csv = ReadFile(dir.Path() / "m.csv");
        // Starts behind the header line and takes each row's text up to its first comma. The
        // newline that ends the last row puts at on csv.size(), which ends the loop.
        for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1)
            frames.push_back(csv.substr(at, csv.find(',', at) - at));
        EXPECT_EQ(frames, c.rows) << csv;
    }
}

// The signals that end a process, CPU-time and timer limits among them: the run's
// temporaries go with it.
TEST(BatchErrors, EveryEndingSignalRemovesTheTemporaries) {
    // Left alone, each of these signals ends a process without running destructors or exit
    // handlers, so the tool has to act on them itself to remove its files.
    for (int sig : {SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGUSR1, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        // Captured output goes to a directory of its own, so dir holds nothing but what the tool
        // creates.
        TScratchDir dir, capture("orvalis-batch-test");
        // A long run whose metrics' temporary is there from the start.
        const pid_t pid = testproc::StartProcess(
            ORVALIS_BATCH_EXE, {"--frames", "100000000", "--move", "--width", "64", "--height", "64", "--metrics", "m.csv"},
            dir.Path(), capture / "out", capture / "err");
        // A signal sent before the temporary exists would prove nothing. The wait ends with the
        // first entry in dir or after 20000 pauses of 500 microseconds, about ten seconds.
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = !dir.Entries().empty();
            if (!seen) usleep(500);
        }
        ASSERT_TRUE(seen);
        ::kill(pid, sig);
        const testproc::TEnd end = testproc::WaitProcess(pid);
        // The process must die of the signal itself, so that its parent sees the true cause;
        // cleaning up and then exiting with a status would fail here. The empty directory also
        // rules out a finished m.csv.
        EXPECT_EQ(end.Signal, sig);
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(BatchErrors, HelpAndVersionAnswerOnStandardOutput) {
    TScratchDir dir;
    const TToolResult help = RunTool({"--help"}, dir.Path());
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_EQ(help.Err, "");
    // The two spaces before the name and the one behind it tie the match to an option's own entry:
    // a mention after a single space, or a longer name with the same beginning, does not count.
    for (const char* option : {"--frames", "--prod-kost", "--fahrt-kost", "--skalen", "--move", "--change", "--width",
                               "--height", "--markets", "--trace", "--every", "--cells", "--png", "--plot"})
        EXPECT_NE(help.Out.find(std::string("  ") + option + " "), std::string::npos) << option;
    const TToolResult version = RunTool({"--version"}, dir.Path());
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Out.rfind("orvalis-batch ", 0), 0u);
    EXPECT_TRUE(dir.Entries().empty());
}

struct TUnwritable {
    const char* Name;
    std::string Option;
    std::string Path;    // relative to the scratch directory
    const char* Reason;  // the system's
};

TEST(BatchErrors, UnwritableOutputIsReportedWithPathAndReasonAndNothingIsWritten) {
    // The reasons are the system's words for the failed call, and the loop below builds the layout
    // that provokes them: missing is never created, plain is a file and adir a directory.
    const TUnwritable cases[] = {
        {"missing directory", "--trace", "missing/t.csv", "No such file or directory"},
        {"parent is a file", "--png", "plain/p.png", "Not a directory"},
        {"target is a directory", "--plot", "adir", "Is a directory"},
        {"empty name", "--cells", "", "No such file or directory"},
    };
    for (const TUnwritable& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        WriteFile(dir.Path() / "plain", "a file");
        std::filesystem::create_directory(dir.Path() / "adir");
        // A file that an output would replace keeps its content when the run fails.
        WriteFile(dir.Path() / "old.csv", "old");
        // The empty name is passed on as it is; joined with the directory it would no longer be
        // empty.
        const std::string path = c.Path.empty() ? "" : dir / c.Path;
        std::vector<std::string> args = {"--frames", "3", "--trace", "old.csv", "--cells", "c.txt"};
        args.insert(args.end(), {c.Option, path});
        // Here the bad file is itself a trace, given after --trace old.csv, so a picture joins
        // c.txt as a good output that must not appear.
        if (c.Option == "--trace") args.insert(args.end(), {"--png", "p.png"});
        const TToolResult r = RunTool(args, dir.Path());
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Err, "orvalis-batch: cannot write '" + path + "': " + c.Reason + "\n");
        // Neither c.txt, p.png nor a temporary may be left: one bad output keeps all the others
        // from being put in place.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"adir", "old.csv", "plain"}));
        EXPECT_EQ(ReadFile(dir.Path() / "old.csv"), "old");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "adir"));
    }
}

TEST(BatchErrors, FullStandardOutputIsReported) {
    // /dev/full can be opened but fails each write for lack of space. The trace run also asks for
    // a picture, which must not appear when standard output fails. The short texts of --help and
    // --version may wait in a buffer, so their failure can show as late as the flush.
    const std::vector<std::string> runs[] = {
        {"--frames", "2", "--trace", "-", "--png", "p.png"}, {"--help"}, {"--version"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        TScratchDir dir;
        const TToolResult r = RunTool(args, dir.Path(), "/dev/full");
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Err, "orvalis-batch: cannot write to standard output: No space left on device\n");
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(BatchErrors, ReadOnlyDirectoryIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "ro");
    // Mode 0555 lets the directory be entered and listed but takes no new files, so nothing can be
    // created in it, while is_empty can still read it.
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    const TToolResult r = RunTool({"--frames", "1", "--png", "ro/p.png"}, dir.Path());
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Err, "orvalis-batch: cannot write 'ro/p.png': Permission denied\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "ro"));
}

}  // namespace
}  // namespace orvalis::batch::test
