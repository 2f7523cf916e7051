// What an output path names is written as what it is: a file replaced whole with
// its mode and links kept, a device, FIFO or standard output written directly; and
// the temporaries of a run that a signal ends are removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tool.h"

namespace orvalis::batch::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRun = {"--frames", "5"};  // gives the trace of default-5-frames.csv

// One row of the table below. Prepare and Check may be null and are then skipped; Outputs follows
// the arguments of kRun on the command line.
struct TTarget {
    const char* Name;
    std::function<void(const TScratchDir&)> Prepare;
    std::vector<std::string> Outputs;  // paths relative to the scratch directory, or absolute
    int Status;
    const char* Error;  // after "orvalis-batch: "; "" for none
    // What the outputs hold afterwards.
    std::function<void(const TScratchDir&, const TToolResult&)> Check;
    // Compared whole with the listing, so a temporary left behind fails the row as surely as a
    // missing output does.
    std::vector<std::string> Entries;  // the scratch directory afterwards
};

// With follow false, lstat describes the path itself, which is how a link is told from the file it
// leads to. A failed call records a failure and returns the zeroed mode, so the type checks made
// on the result fail too.
mode_t ModeOf(const std::string& path, bool follow = true) {
    struct stat st {};
    EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// File names on Linux commonly end at 255 bytes, so a temporary named by adding more than five
// bytes to this one could not be created.
const std::string kLongName(250, 'n');

TEST(BatchTargets, EachKindOfTargetGetsWhatItShould) {
    const std::string trace = Fixture("default-5-frames.csv");
    // Makes a check that the named output equals the fixture. The returned function keeps a
    // reference to trace and the bare name pointer, so both must outlive the table; string
    // literals and kLongName do.
    const auto holds = [&](const char* name) {
        return [&trace, name](const TScratchDir& d, const TToolResult&) { EXPECT_EQ(ReadFile(d / name), trace); };
    };
    // A tool that renamed a finished file over the path would leave a regular file there; the node
    // must still be a character device.
    const auto stillDevice = [](const char* dev) {
        return [dev](const TScratchDir&, const TToolResult&) { EXPECT_TRUE(S_ISCHR(ModeOf(dev))) << dev; };
    };
    const TTarget targets[] = {
        {"new file", nullptr, {"--trace", "t.csv"}, 0, "", holds("t.csv"), {"t.csv"}},
        {"existing file of mode 600",
         [](const TScratchDir& d) {
             // The old text shows that the content was replaced, and mode 0600 differs from what a
             // new file usually gets, so a lost mode is noticed.
             WriteFile(d / "t.csv", "old");
             ::chmod((d / "t.csv").c_str(), 0600);
         },
         {"--trace", "t.csv"}, 0, "",
         [&](const TScratchDir& d, const TToolResult& r) {
             holds("t.csv")(d, r);
             // The mask drops the file type bits and leaves the permissions.
             EXPECT_EQ(ModeOf(d / "t.csv") & 0777, 0600u);
         },
         {"t.csv"}},
        {"symbolic link",
         [](const TScratchDir& d) {
             fs::create_directory(d.Path() / "sub");
             WriteFile(d / "sub/real.csv", "old");
             // A relative link target is resolved from the directory that holds the link, so this
             // one leads to sub/real.csv in the scratch directory.
             fs::create_symlink("sub/real.csv", d.Path() / "t.csv");
         },
         {"--trace", "t.csv"}, 0, "",
         [&](const TScratchDir& d, const TToolResult& r) {
             // Looks at the link itself: a rename over t.csv would have turned it into a regular
             // file and left sub/real.csv old.
             EXPECT_TRUE(S_ISLNK(ModeOf(d / "t.csv", false)));
             holds("sub/real.csv")(d, r);
             EXPECT_EQ(fs::directory_iterator(d.Path() / "sub")->path().filename(), "real.csv");
         },
         {"sub", "t.csv"}},
        {"standard output", nullptr, {"--trace", "-"}, 0, "",
         [&](const TScratchDir&, const TToolResult& r) { EXPECT_EQ(r.Out, trace); }, {}},
        {"/dev/stdout", nullptr, {"--trace", "/dev/stdout"}, 0, "",
         [&](const TScratchDir&, const TToolResult& r) { EXPECT_EQ(r.Out, trace); }, {}},
        {"/dev/null", nullptr, {"--trace", "/dev/null", "--png", "/dev/null"}, 2,
         "--trace and --png name the same file ('/dev/null' and '/dev/null')", stillDevice("/dev/null"), {}},
        {"/dev/null once", nullptr, {"--trace", "/dev/null", "--png", "p.png"}, 0, "", stillDevice("/dev/null"),
         {"p.png"}},
        {"/dev/full", nullptr, {"--png", "/dev/full", "--cells", "c.txt"}, 1,
         "cannot write '/dev/full': No space left on device", stillDevice("/dev/full"), {}},
        {"two outputs on one file", nullptr, {"--trace", "x", "--plot", "./x"}, 2,
         "--trace and --plot name the same file ('x' and './x')", nullptr, {}},
        {"two outputs on one file through a link",
         [](const TScratchDir& d) { fs::create_symlink("x", d.Path() / "y"); },
         {"--cells", "x", "--plot", "y"}, 2, "--cells and --plot name the same file ('x' and 'y')", nullptr, {"y"}},
        {"two outputs on standard output", nullptr, {"--trace", "-", "--plot", "-"}, 2,
         "--trace and --plot both name standard output; at most one output can go there", nullptr, {}},
        {"250-byte name", nullptr, {"--trace", kLongName}, 0, "", holds(kLongName.c_str()), {kLongName}},
        {"a directory", [](const TScratchDir& d) { fs::create_directory(d.Path() / "adir"); }, {"--trace", "adir"},
         1, "cannot write 'adir': Is a directory", nullptr, {"adir"}},
    };
    for (const TTarget& t : targets) {
        SCOPED_TRACE(t.Name);
        // A new directory for each row, so that Entries lists only what this row's preparation and
        // run left.
        TScratchDir dir;
        if (t.Prepare) t.Prepare(dir);
        std::vector<std::string> args = kRun;
        args.insert(args.end(), t.Outputs.begin(), t.Outputs.end());
        const TToolResult r = RunTool(args, dir.Path());
        EXPECT_EQ(r.ExitStatus, t.Status);
        // Standard error must match to the last byte; a run that succeeds has to be silent.
        EXPECT_EQ(r.Err, *t.Error ? std::string("orvalis-batch: ") + t.Error + "\n" : "");
        if (t.Check) t.Check(dir, r);
        // This also shows what a failed run must not leave: the /dev/full row asks for c.txt as
        // well, yet expects an empty directory.
        EXPECT_EQ(dir.Entries(), t.Entries);
    }
}

// A FIFO is opened and written as the run goes, and stays a FIFO.
TEST(BatchTargets, FifoIsWrittenDirectly) {
    TScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0600), 0);
    // Opening a FIFO normally blocks until the other end is opened too, so the reader needs a
    // thread of its own before the tool starts. With a deferred launch it would run only at get(),
    // after RunTool, and the run would wait for a reader that never comes.
    auto reader = std::async(std::launch::async, [&] { return ReadFile(dir / "f"); });
    const TToolResult r = RunTool({"--frames", "5", "--trace", "f"}, dir.Path());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(reader.get(), Fixture("default-5-frames.csv"));
    EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "f", false)));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f"});
}

// Whether the child process pid has ended; it stays to be waited for.
bool Ended(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 and leaves si_pid at 0 while the child still runs, hence the
    // zeroed info. An error counts as ended, so a loop polling this cannot go on forever.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Starts a long run whose outputs replace old files, waits until its temporaries
// exist and returns its process.
pid_t StartLongRun(const TScratchDir& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // _exit leaves out the exit handlers and the stdio flush, which belong to the test process
        // this child was forked from.
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
        ::execl(ORVALIS_BATCH_EXE, ORVALIS_BATCH_EXE, "--frames", "100000000", "--move", "--trace", "t.csv",
                "--plot", "s.svg", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Returns straight after the fork, with -1 if that failed; the caller does the polling for
    // temporaries and must reap the child.
    return pid;
}

struct TSignalCase {
    int Signal;
    const char* Name;
};

TEST(BatchTargets, SignalsThatEndARunRemoveItsTemporaries) {
    // The default action of each of these signals ends a process.
    const TSignalCase cases[] = {{SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},  {SIGQUIT, "QUIT"},
                                 {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"}};
    for (const TSignalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        WriteFile(dir / "t.csv", "old");
        const pid_t pid = StartLongRun(dir);
        // Must stop the test here: with a pid of -1, the kill below would signal every process the
        // user may signal.
        ASSERT_GT(pid, 0);
        // Waited for as long as the run lives, however loaded the machine.
        while (dir.Entries().size() < 3 && !Ended(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(dir.Entries().size(), 3u);  // t.csv and the two temporaries
        ::kill(pid, c.Signal);
        int status = 0;
        // Once the child is reaped it can change nothing more, so the directory can be read
        // without a race.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The run must die of the signal itself; cleaning up and then exiting with a code would
        // hide the cause from the parent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.csv"});
        // An interrupted run must not put its partial trace in place of the old file.
        EXPECT_EQ(ReadFile(dir / "t.csv"), "old");
    }
}

// Past the file size limit (SIGXFSZ) the run says so, like any failed write.
TEST(BatchTargets, FileSizeLimitIsReportedAsAFailedWrite) {
    TScratchDir dir;
    WriteFile(dir / "t.csv", "old");
    // Standard error is kept in a second directory, so that its file does not show up in the
    // entries of the first.
    TScratchDir capture;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open((capture / "err").c_str(), O_WRONLY | O_CREAT, 0600);
        ::dup2(err, 2);
        // The limit is in bytes and survives exec, so it is set in the child, between fork and
        // exec, and leaves the test process alone.
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
        ::execl(ORVALIS_BATCH_EXE, ORVALIS_BATCH_EXE, "--frames", "1000", "--trace", "t.csv", "--plot", "s.svg",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // By default SIGXFSZ kills the process; a normal exit with status 1 shows that the write
    // failed with an error instead.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(capture / "err"), "orvalis-batch: cannot write 't.csv': File too large\n");
    // Neither the temporaries nor s.svg may remain: one failed output keeps the other from
    // appearing.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.csv"});
    EXPECT_EQ(ReadFile(dir / "t.csv"), "old");
}

}  // namespace
}  // namespace orvalis::batch::test
