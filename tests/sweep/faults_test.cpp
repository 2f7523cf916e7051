// orvalis-sweep given what careful users try on such tools: damaged journals,
// outputs that name its inputs, numbers at the limits, closed streams, a second
// sweep on the same table. Each case says the exit status, the message and the
// files left afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

const std::string kSweep = ORVALIS_SWEEP_EXE;

// Four short runs, over one parameter and two seeds.
constexpr const char* kSmall =
    "frames = 20\nevery = 10\n[parameters]\nmarkets = [2, 3]\nwidth = 40\nheight = 24\nseed = [0, 1]\n";

struct TFault {
    const char* what;
    std::string experiment;         // the text of exp.toml
    std::vector<std::string> args;  // after the program's name
    int status;
    std::string message;               // a part of standard error
    std::vector<std::string> entries;  // the scratch directory afterwards
};

void Check(const TFault& f) {
    SCOPED_TRACE(f.what);
    TScratch dir;
    Write(dir / "exp.toml", f.experiment);
    const TResult r = RunProcess(kSweep, f.args, dir.Path());
    EXPECT_EQ(r.Status, f.status) << r.Err;
    EXPECT_NE(r.Err.find(f.message), std::string::npos) << r.Err;
    EXPECT_EQ(dir.Entries(), f.entries);
    // Lines of text only: no control character but their ends.
    for (const char c : r.Err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.Err;
}

TEST(SweepFaults, NumbersAtTheLimitAreRefusedOrCountedExactly) {
    const TFault faults[] = {
        {"frames past the limit", "frames = 4611686018427387905\n", {"exp.toml", "--out", "t.csv"}, 2,
         "frames: 4611686018427387905 is out of range; allowed: a whole number from 1 to 4611686018427387904",
         {"exp.toml"}},
        {"every past the limit", "every = 9223372036854775807\n", {"exp.toml", "--out", "t.csv"}, 2,
         "every: 9223372036854775807 is out of range", {"exp.toml"}},
    };
    for (const TFault& f : faults) Check(f);
    TScratch dir;
    Write(dir / "exp.toml", "frames = 4611686018427387904\n[parameters]\nseed = [0, 1, 2]\n");
    const TResult dry = RunProcess(kSweep, {"exp.toml", "--dry-run"}, dir.Path());
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    EXPECT_NE(dry.Out.find("\n3 runs, 13835058055282163712 frames\n"), std::string::npos) << dry.Out;
    // A run whose world stands still from the start reaches the last frame at once.
    Write(dir / "exp.toml", "frames = 4611686018427387904\nevery = 4611686018427387903\n[parameters]\n"
                            "markets = 1\nwidth = 8\nheight = 8\n");
    const TResult run = RunProcess(kSweep, {"exp.toml", "--out", "t.csv"}, dir.Path());
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string table = Read(dir / "t.csv");
    EXPECT_NE(table.find("\n1,100,10,21,0,1,8,8,0,4611686018427387903,"), std::string::npos) << table;
    EXPECT_NE(table.find("\n1,100,10,21,0,1,8,8,0,4611686018427387904,"), std::string::npos) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
}

TEST(SweepFaults, AnOutputThatNamesAnInputIsRefusedAndTheInputKept) {
    const std::vector<std::string> kept = {"exp.toml"};
    const TFault faults[] = {
        {"table on the experiment", kSmall, {"exp.toml", "--out", "exp.toml"}, 2,
         "--out names the experiment file ('exp.toml')", kept},
        {"table through a link", kSmall, {"exp.toml", "--out", "./sub/../exp.toml"}, 2,
         "--out names the experiment file", kept},
        {"chart on the experiment", kSmall, {"exp.toml", "--out", "t.csv", "--plot", "exp.toml"}, 2,
         "--plot names the experiment file", kept},
        {"chart on the journal", kSmall, {"exp.toml", "--out", "t.csv", "--plot", "t.csv.journal"}, 2,
         "--plot names the table's journal ('t.csv.journal')", kept},
    };
    for (TFault f : faults) {
        SCOPED_TRACE(f.what);
        TScratch dir;
        std::filesystem::create_directory(dir / "sub");
        Write(dir / "exp.toml", f.experiment);
        const TResult r = RunProcess(kSweep, f.args, dir.Path());
        EXPECT_EQ(r.Status, f.status) << r.Err;
        EXPECT_NE(r.Err.find(f.message), std::string::npos) << r.Err;
        EXPECT_EQ(Read(dir / "exp.toml"), f.experiment);
    }
    // A symbolic link to the experiment, as the table.
    TScratch dir;
    Write(dir / "exp.toml", kSmall);
    std::filesystem::create_symlink("exp.toml", dir / "link.csv");
    const TResult r = RunProcess(kSweep, {"exp.toml", "--out", "link.csv"}, dir.Path());
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("--out names the experiment file ('link.csv')"), std::string::npos) << r.Err;
    EXPECT_EQ(Read(dir / "exp.toml"), kSmall);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "link.csv"}));
}

TEST(SweepFaults, ATableOrChartThatIsNoRegularFileIsRefusedAtOnce) {
    TScratch dir;
    Write(dir / "exp.toml", kSmall);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir / "null-link");
    struct TCase {
        std::vector<std::string> args;
        std::string message;
    };
    const TCase cases[] = {
        {{"--out", "fifo"}, "--out: 'fifo' is not a regular file"},
        {{"--out", "/dev/null"}, "--out: '/dev/null' is not a regular file"},
        {{"--out", "null-link"}, "--out: 'null-link' is not a regular file"},
        {{"--out", "t.csv", "--plot", "fifo"}, "--plot: 'fifo' is not a regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"exp.toml"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TResult r = RunProcess(kSweep, args, dir.Path());  // a hang here fails the test's time limit
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "fifo", "null-link"}));
    }
}

// The number of records in a journal.
int Records(const std::string& journal) {
    int n = 0;
    for (std::size_t at = journal.find("\nrun "); at != std::string::npos; at = journal.find("\nrun ", at + 1)) ++n;
    return n;
}

// Whether the child process pid has ended; it stays to be waited for.
bool Ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Waits until the journal holds n records; false if the process ended first.
bool WaitForRecords(const std::string& journal, int n, pid_t pid) {
    // As long as the process lives, however loaded the machine.
    for (;;) {
        if (Records(Read(journal)) >= n) return true;
        if (Ended(pid)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Three runs that stand still from the start, each with 100,000 measured frames:
// a table of some 15 MB, long enough in the writing to be caught at it.
constexpr const char* kLargeTable =
    "frames = 100000\nevery = 1\n[parameters]\nmarkets = 1\nwidth = 8\nheight = 8\nseed = [0, 1, 2]\n";

bool HasTemporary(const TScratch& dir) {
    for (const std::string& name : dir.Entries())
        if (name.rfind(".orvalis-", 0) == 0) return true;
    return false;
}

TEST(SweepFaults, ASignalWhileTheTableIsWrittenLeavesNoTemporaryAndKeepsTheJournal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        TScratch dir;
        Write(dir / "exp.toml", kLargeTable);
        TResult r;
        // Tried again where the sweep ended before its table's temporary was seen, or
        // where the signal landed only after the table was in place (on a loaded
        // machine the sweep may finish between the look and the signal).
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            std::filesystem::remove(dir / "t.csv");
            const pid_t pid = Start(kSweep, {"exp.toml", "--out", "t.csv", "--jobs", "1"}, dir.Path());
            // The table's temporary: one seen while the journal is there (the outputs
            // are tried once before the journal is made, too).
            bool seen = false;
            while (!seen && !Ended(pid)) {
                seen = std::filesystem::exists(dir / "t.csv.journal") && HasTemporary(dir);
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (seen) ::kill(pid, sig);
            r = Wait(pid, dir.Path());
            caught = seen && !std::filesystem::exists(dir / "t.csv");
        }
        EXPECT_EQ(r.Status, 128 + sig) << r.Err;
        EXPECT_FALSE(HasTemporary(dir));
        if (!caught) {
            // Every signal came too late: the table is whole, nothing was left behind.
            EXPECT_TRUE(std::filesystem::exists(dir / "t.csv"));
            continue;
        }
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv.journal"}));
        if (sig != SIGTERM) continue;
        const TResult resumed = RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--resume"}, dir.Path());
        EXPECT_EQ(resumed.Status, 0) << resumed.Err;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv"}));
    }
}

TEST(SweepFaults, AFileSizeLimitIsAFailedWriteNotADeath) {
    TScratch dir;
    Write(dir / "exp.toml", kLargeTable);
    // 2000 blocks of 512 bytes: less than one run's record.
    const TResult r = RunProcess("/bin/sh", {"-c", "ulimit -f 2000 && exec \"$0\" \"$@\"", kSweep, "exp.toml",
                                             "--out", "t.csv", "--jobs", "1"},
                                 dir.Path());
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("cannot write 't.csv.journal': File too large"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("To go on: orvalis-sweep exp.toml --out t.csv --resume\n"), std::string::npos) << r.Err;
    EXPECT_FALSE(HasTemporary(dir));
}

TEST(SweepFaults, MessagesShowControlCharactersEscapedAndCommandsReadyToPaste) {
    const std::vector<std::string> kept = {"exp.toml"};
    const std::string out = "my results.csv";
    const TFault faults[] = {
        {"key with a newline", "\"a\\nb\" = 1\n", {"exp.toml", "--out", "t.csv"}, 2,
         "orvalis-sweep: exp.toml:1:1: unknown key 'a\\nb'; allowed:", kept},
        {"key with an escape sequence", "[parameters]\n\"\\u001b[31m\" = 1\n", {"exp.toml", "--out", "t.csv"}, 2,
         "unknown parameter '\\x1b[31m'", kept},
        {"path with control characters", "", {"e\x1b[2J\n.toml", "--out", "t.csv"}, 2,
         "orvalis-sweep: cannot read 'e\\x1b[2J\\n.toml': No such file or directory\n", kept},
        {"parser quoting the input", "frames = \"\x1b[31m\n", {"exp.toml", "--out", "t.csv"}, 2,
         "orvalis-sweep: exp.toml:1:11: ", kept},
    };
    for (const TFault& f : faults) {
        Check(f);
    }
    TScratch dir;
    Write(dir / "exp.toml", kSmall);
    Write(dir / (out + ".journal"), "orvalis-sweep journal 2\nexperiment x\n");
    const TResult r = RunProcess(kSweep, {"exp.toml", "--out", out}, dir.Path());
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("(orvalis-sweep exp.toml --out 'my results.csv' --resume)"), std::string::npos) << r.Err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"exp.toml", "--dry-run"}}) {
        const TResult full = RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", kSweep, args[0],
                                                    args.size() > 1 ? args[1] : "--help"},
                                        dir.Path());
        EXPECT_EQ(full.Status, 1);
        EXPECT_EQ(full.Err, "orvalis-sweep: cannot write to standard output: No space left on device\n");
    }
}

// A text of n parts: start, then middle n times, then end.
std::string Repeated(const std::string& start, const std::string& middle, int n, const std::string& end) {
    std::string text = start;
    for (int i = 0; i < n; ++i) text += middle;
    return text + end;
}

TEST(SweepFaults, ExperimentFilesTooDeepOrTooLargeAreRefusedBeforeTheParser) {
    const std::vector<std::string> kept = {"exp.toml"};
    const TFault faults[] = {
        {"dotted key", Repeated("a", ".a", 100000, " = 1\n"), {"exp.toml", "--out", "t.csv"}, 2,
         "orvalis-sweep: exp.toml:1:16: nested deeper than 8 levels; an experiment needs two", kept},
        {"table header", Repeated("[", "a.", 100000, "a]\n"), {"exp.toml", "--out", "t.csv"}, 2,
         "exp.toml:1:17: nested deeper than 8 levels", kept},
        {"lists", Repeated("[parameters]\nseed = ", "[", 20, "") + Repeated("", "]", 20, "\n"),
         {"exp.toml", "--out", "t.csv"}, 2, "exp.toml:2:16: nested deeper than 8 levels", kept},
        {"a dot in a string is no level", "[parameters]\n\"a.b.c.d.e.f.g.h.i.j\" = 1 # k.l.m.n.o.p.q.r.s\n",
         {"exp.toml", "--out", "t.csv"}, 2, "exp.toml:2:1: unknown parameter 'a.b.c.d.e.f.g.h.i.j'", kept},
        {"larger than a megabyte", std::string(2 << 20, '#'), {"exp.toml", "--out", "t.csv"}, 2,
         "'exp.toml' is larger than 1048576 bytes", kept},
        {"endless device", "", {"/dev/zero", "--out", "t.csv"}, 2, "'/dev/zero' is larger than 1048576 bytes", kept},
        {"directory", "", {".", "--out", "t.csv"}, 2, "cannot read '.': Is a directory", kept},
    };
    for (const TFault& f : faults) Check(f);
}

// Many short runs: a sweep of them is still running when its first records are in.
constexpr const char* kLonger =
    "frames = 300\n[parameters]\nmove = true\nwidth = 80\nheight = 50\nseed = { first = 0, last = 399 }\n";

TEST(SweepFaults, ClosedStandardStreamsNeverBecomeTheJournal) {
    TScratch dir;
    Write(dir / "exp.toml", kLonger);
    const pid_t pid = StartClosed(kSweep, {"exp.toml", "--out", "t.csv", "--jobs", "1"}, dir.Path(), {0, 1, 2});
    ASSERT_TRUE(WaitForRecords(dir / "t.csv.journal", 2, pid));
    ::kill(pid, SIGINT);
    ASSERT_EQ(Wait(pid, dir.Path()).Status, 130);
    // The message about the stop went nowhere; the journal holds records only.
    const std::string journal = Read(dir / "t.csv.journal");
    EXPECT_EQ(journal.find("orvalis-sweep:"), std::string::npos) << journal;
    const pid_t resumed = StartClosed(kSweep, {"exp.toml", "--out", "t.csv", "--resume"}, dir.Path(), {2});
    EXPECT_EQ(Wait(resumed, dir.Path()).Status, 0);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv"}));
    const std::string table = Read(dir / "t.csv");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 401);
}

TEST(SweepFaults, ASecondSweepOnTheSameTableIsRefusedWhileTheFirstRuns) {
    TScratch dir;
    Write(dir / "exp.toml", kLonger);
    const pid_t first = Start(kSweep, {"exp.toml", "--out", "t.csv", "--jobs", "1"}, dir.Path());
    ASSERT_TRUE(WaitForRecords(dir / "t.csv.journal", 1, first));
    const std::string held = "another sweep is writing 't.csv.journal' (process " + std::to_string(first);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"exp.toml", "--out", "t.csv"},
                                                 std::vector<std::string>{"exp.toml", "--out", "t.csv", "--resume"}}) {
        // The first writes nothing to its streams, which the second's take over.
        const TResult second = RunProcess(kSweep, args, dir.Path());
        EXPECT_EQ(second.Status, 1);
        EXPECT_NE(second.Err.find(held), std::string::npos) << second.Err;
    }
    ::kill(first, SIGINT);
    ASSERT_EQ(Wait(first, dir.Path()).Status, 130);
    const TResult resumed = RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--resume"}, dir.Path());
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv"}));
}

}  // namespace
}  // namespace orvalis::sweep::test
