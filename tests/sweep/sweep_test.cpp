// orvalis-sweep as its users run it: the same table whatever the number of threads
// or MPI processes, resumed after a kill at any point, and refusing bad input
// before it writes anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

// Runs the built sweep program as a child process in a scratch directory and judges it by its exit
// status, its messages and the files it leaves. Reference makes the table to compare with, from
// one undisturbed run in a directory of its own, and tables are compared byte for byte, so row
// order and number formats count as well. The tests of kills and interrupts start the program
// without waiting, watch the records in its journal, send a signal and then collect the process
// before they look at its files. Listing the directory shows that no other file was left behind.
const std::string kSweep = ORVALIS_SWEEP_EXE;
const std::string kBatch = ORVALIS_BATCH_EXE;

// 2 x 2 x 3 = 12 runs on a small picture, some of them stopping early.
constexpr const char* kExperiment = R"(frames = 600
every = 150
stop-survivors = 1
[parameters]
fahrt-kost = [1, 40]
skalen = { first = 20, step = 100, last = 150 }
move = true
width = 200
height = 120
seed = { first = 0, last = 2 }
)";

struct SweepTest : ::testing::Test {
    TScratch dir;
    // Several tests overwrite this file; the fixture is made anew for each test, so the next one
    // starts from the good experiment again.
    void SetUp() override { Write(dir / "exp.toml", kExperiment); }
    TResult Sweep(std::vector<std::string> args) {
        // The experiment's name goes first and is relative to the working directory, so messages
        // can be compared without the scratch path.
        args.insert(args.begin(), "exp.toml");
        return RunProcess(kSweep, args, dir.Path());
    }
    // The table of the experiment from one uninterrupted run on one thread.
    std::string Reference() {
        // A separate directory keeps ref.csv out of the listings that tests make of dir.
        TScratch other;
        Write(other / "exp.toml", kExperiment);
        const TResult r = RunProcess(kSweep, {"exp.toml", "--out", "ref.csv", "--jobs", "1"}, other.Path());
        // An ASSERT would not compile here, as it returns without a value from a function that has
        // to return the table.
        EXPECT_EQ(r.Status, 0) << r.Err;
        return Read(other / "ref.csv");
    }
};

TEST_F(SweepTest, TableIsTheSameOnOneThreadTwoThreadsAndThreeMpiRanks) {
    const std::string reference = Reference();
    // The header is compared by itself first: if a column changes, the failure shows that line and
    // not the whole table.
    ASSERT_EQ(reference.substr(0, reference.find('\n')),
              "run,prod_kost,fahrt_kost,skalen,move,markets,width,height,seed,frame,survivors,top_market,"
              "top_share,hhi,mean_price");
    const TResult two = Sweep({"--out", "two.csv", "--jobs", "2"});
    ASSERT_EQ(two.Status, 0) << two.Err;
    EXPECT_EQ(Read(dir / "two.csv"), reference);
    // This stands before the MPI part, which may be skipped and adds a file of its own.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "two.csv"}));  // the journal is gone

    const std::string mpiexec = ORVALIS_MPIEXEC;
    // The skip leaves the test at this point; the checks of one and two threads have been made by
    // then.
    if (mpiexec.empty()) GTEST_SKIP() << "built without MPI";
    // --oversubscribe lets the three ranks start on a machine with fewer cores, and the two OMPI
    // variables let mpiexec run as root, as in a container.
    const TResult mpi = RunProcess(mpiexec, {"--oversubscribe", "-np", "3", kSweep, "exp.toml", "--out", "mpi.csv"},
                            dir.Path(), {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                                          // OpenMPI keeps what MPI_Init allocates, much of it in
                                          // components it has unloaded, past MPI_Finalize; the
                                          // leak check of the sweep's own code is in the runs above.
                                          "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(mpi.Status, 0) << mpi.Err;
    EXPECT_EQ(Read(dir / "mpi.csv"), reference);
}

TEST_F(SweepTest, RunsAreOrderedWithTheSeedFastestAndStopAtTheSurvivorLimit) {
    const TResult dry = Sweep({"--dry-run"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    // skalen takes 20 and 120, since the next step, 220, is past last = 150. The run number is 6 x
    // fahrt-kost's index + 3 x skalen's index + seed + 1: fahrt-kost 40, skalen 20 and seed 1 give
    // 6 + 0 + 1 + 1 = 8. The frames are an upper bound, 12 x 600 = 7200, because a run may stop
    // early.
    EXPECT_EQ(dry.Out,
              "run,prod_kost,fahrt_kost,skalen,move,markets,width,height,seed\n"
              "1,100,1,20,1,10,200,120,0\n2,100,1,20,1,10,200,120,1\n3,100,1,20,1,10,200,120,2\n"
              "4,100,1,120,1,10,200,120,0\n5,100,1,120,1,10,200,120,1\n6,100,1,120,1,10,200,120,2\n"
              "7,100,40,20,1,10,200,120,0\n8,100,40,20,1,10,200,120,1\n9,100,40,20,1,10,200,120,2\n"
              "10,100,40,120,1,10,200,120,0\n11,100,40,120,1,10,200,120,1\n12,100,40,120,1,10,200,120,2\n"
              "12 runs, 7200 frames at most (a run stops after a frame with at most 1 survivors)\n");
    // A dry run prints its list and creates neither a table nor a journal.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
    // Every run's frames are the measured ones, up to the last or the stopping frame.
    const std::string table = Reference();
    std::istringstream lines(table);
    std::string line;
    // The header is read and dropped, as its cells are no numbers.
    std::getline(lines, line);
    bool sawStop = false;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
        // Cells 0 to 8 are the run number and its parameters, 9 is the frame and 10 the survivors;
        // four more metrics follow.
        ASSERT_EQ(f.size(), 15u) << line;
        const long frame = std::stol(f[9]), survivors = std::stol(f[10]);
        if (frame % 150 != 0) {
            EXPECT_LE(survivors, 1) << line;  // only the stopping frame is off the grid of 150
            sawStop = true;
        }
    }
    // Without a run that stops early the check in the loop would never be reached, and the test
    // would pass without having tested the limit.
    EXPECT_TRUE(sawStop) << "the experiment should have a run that stops early";
}

TEST_F(SweepTest, OneRunIsTheSameAsOrvalisBatchWithItsSeed) {
    const std::string table = Reference();
    // Run 8: fahrt-kost 40, skalen 20, seed 1.
    std::string expected = "frame,survivors,top_market,top_share,hhi,mean_price\n";
    // A row belongs to run 8 if it starts with "8,"; rfind with position 0 looks at the start
    // only. The nine leading cells are cut off, which leaves the columns that the batch program
    // writes.
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("8,", 0) == 0) expected += line.substr(std::string("8,100,40,20,1,10,200,120,1,").size()) + "\n";
    // prod-kost and markets are not passed: the table's 100 and 10 are the defaults, and the
    // comparison also holds the two programs to the same ones.
    const TResult batch = RunProcess(kBatch,
                              {"--frames", "600", "--every", "150", "--stop-survivors", "1", "--fahrt-kost", "40",
                               "--skalen", "20", "--move", "--width", "200", "--height", "120", "--seed", "1",
                               "--metrics", "m.csv"},
                              dir.Path());
    ASSERT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(Read(dir / "m.csv"), expected);
}

// The number of complete records in a journal.
int Records(const std::string& journal) {
    int n = 0;
    // Each search starts one past the last hit, so a record is counted once. The newline in the
    // pattern ties it to the start of a line.
    for (std::size_t at = journal.find("\nrun "); at != std::string::npos; at = journal.find("\nrun ", at + 1)) ++n;
    return n;
}

TEST_F(SweepTest, ResumesAfterAKillAtAnyPointToTheSameTable) {
    const std::string reference = Reference();
    // Killed after 0, 3 and 7 finished runs.
    std::string journal;
    for (int after : {0, 3, 7}) {
        SCOPED_TRACE(after);
        // A journal left by the round before would make a sweep without --resume refuse to start.
        std::filesystem::remove(dir / "out.csv.journal");
        const pid_t pid = Start(kSweep, {"exp.toml", "--out", "out.csv", "--jobs", "2"}, dir.Path());
        // A sweep that finishes first takes its journal with it: then the table is there.
        while (Records(Read(dir / "out.csv.journal")) < after && !std::filesystem::exists(dir / "out.csv"))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, SIGKILL);
        // The process must be gone before its files are read, or the journal could still grow
        // under the test.
        const TResult killed = Wait(pid, dir.Path());
        if (killed.Status == 0) {  // finished before the kill: nothing to resume
            // The table has to go, or the next round's waiting loop would take it for its own and
            // kill at once. The journal text of an earlier round is kept for the cuts below.
            std::filesystem::remove(dir / "out.csv");
            continue;
        }
        // A killed sweep leaves no half-written table under the final name; what it finished is in
        // the journal.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
        // The journal is read before the resume, because a sweep that completes removes it.
        journal = Read(dir / "out.csv.journal");
        // No --jobs here: the journal of a sweep on two threads is taken up with the default
        // number, and the table must not show it.
        const TResult resumed = Sweep({"--out", "out.csv", "--resume"});
        ASSERT_EQ(resumed.Status, 0) << resumed.Err;
        EXPECT_EQ(Read(dir / "out.csv"), reference);
        std::filesystem::remove(dir / "out.csv");
    }
    // A kill in the middle of writing: the journal cut at every kind of place.
    ASSERT_GT(Records(journal), 2);
    // The inner search finds the newline before the first record, the outer one the newline before
    // the second. Adding 1 makes this the offset of the second record's "run".
    const std::size_t second = journal.find("\nrun ", journal.find("\nrun ") + 1) + 1;
    // The cuts leave an empty journal, ten bytes, all that precedes the first record, a first
    // record without its tail, exactly one record, a second one broken off inside "run" and a
    // little later, and a journal that lacks just its last byte. The resumed sweep has to drop the
    // broken end and run again what was lost.
    for (std::size_t cut : {std::size_t(0), std::size_t(10), journal.find("\nrun ") + 1, second - 5, second,
                            second + 3, second + 30, journal.size() - 1}) {
        SCOPED_TRACE(cut);
        Write(dir / "out.csv.journal", journal.substr(0, cut));
        const TResult resumed = Sweep({"--out", "out.csv", "--resume"});
        ASSERT_EQ(resumed.Status, 0) << resumed.Err;
        EXPECT_EQ(Read(dir / "out.csv"), reference);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.journal"));
    }
}

TEST_F(SweepTest, InterruptStopsCleanlyAndSaysHowToResume) {
    const std::string reference = Reference();
    // One thread makes the runs follow one another, which leaves time to interrupt between the
    // second record and the end.
    const pid_t pid = Start(kSweep, {"exp.toml", "--out", "out.csv", "--jobs", "1"}, dir.Path());
    while (Records(Read(dir / "out.csv.journal")) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGINT);
    const TResult stopped = Wait(pid, dir.Path());
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
    ASSERT_EQ(stopped.Status, 130) << stopped.Err;
    EXPECT_NE(stopped.Err.find("orvalis-sweep exp.toml --out out.csv --resume"), std::string::npos) << stopped.Err;
    // The journal stays and there is no table, which is the state that --resume starts from.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "out.csv.journal"}));

    // Without --resume the journal is not thrown away.
    const TResult again = Sweep({"--out", "out.csv"});
    // Status 2 is a refusal: starting afresh would lose the finished runs, so the user has to ask
    // for --resume.
    EXPECT_EQ(again.Status, 2);
    EXPECT_NE(again.Err.find("--resume"), std::string::npos) << again.Err;
    // Another experiment does not take it over.
    Write(dir / "other.toml", std::string(kExperiment) + "prod-kost = 200\n");
    // The added line falls into [parameters], the last table of the text, so the file is valid and
    // differs in prod-kost alone. Even with --resume its runs must not be mixed with the
    // journal's.
    const TResult other = RunProcess(kSweep, {"other.toml", "--out", "out.csv", "--resume"}, dir.Path());
    EXPECT_EQ(other.Status, 2);
    EXPECT_NE(other.Err.find("journal of another experiment"), std::string::npos) << other.Err;

    // Neither refusal may have harmed the journal: the first experiment still resumes from it.
    const TResult resumed = Sweep({"--out", "out.csv", "--resume"});
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    EXPECT_EQ(Read(dir / "out.csv"), reference);
}

struct TBadFile {
    const char* what;
    const char* text;
    // Compared as a prefix, so a case may stop after the position, as "2:9: " does where the rest
    // is the parser's own wording.
    const char* error;  // the expected line of error, after "orvalis-sweep: exp.toml:"
};

// Positions are line:column, counted from 1, and point at the offending value or key: in
// "fahrt-kost = [1, 101]" the 101 starts at column 18, not the list. 4294967296 is 2^32, one more
// than the largest seed. The last case has 7 x 151 x 10000 = 10570000 runs, and its message names
// the factors in the order of the table's columns, not of the file.
const TBadFile kBadFiles[] = {
    {"syntax", "frames = 10\nevery = \n", "2:9: "},
    {"unknown key", "frames = 10\nframe = 5\n", "2:1: unknown key 'frame'"},
    {"unknown parameter", "[parameters]\nfahrt_kost = 3\n", "2:1: unknown parameter 'fahrt_kost'"},
    {"wrong type", "[parameters]\nskalen = 1.5\n", "2:10: skalen: wrong type (a real number)"},
    {"wrong type of move", "[parameters]\nmove = 1\n", "2:8: move: wrong type (a whole number); expected true or false"},
    {"out of range", "[parameters]\nfahrt-kost = [1, 101]\n", "2:18: fahrt-kost: 101 is out of range; allowed: a whole number from 1 to 100"},
    {"seed out of range", "[parameters]\nseed = 4294967296\n", "2:8: seed: 4294967296 is out of range"},
    {"frames", "frames = 0\n", "1:10: frames: 0 is out of range"},
    {"empty list", "[parameters]\nmarkets = []\n", "2:11: markets: empty list"},
    {"empty range", "[parameters]\nwidth = { first = 500, last = 400 }\n", "2:9: width: empty range"},
    {"range key", "[parameters]\nwidth = { first = 8, to = 9 }\n", "2:22: width: unknown key 'to' in a range"},
    {"too many runs", "[parameters]\nseed = { first = 0, last = 9999 }\nskalen = { first = 0, last = 150 }\nprod-kost = [1, 2, 3, 4, 5, 6, 7]\n",
     "1:1: more than 10000000 runs (7 x 151 x 10000)"},
};

TEST_F(SweepTest, BadExperimentFilesSayWhereAndWriteNothing) {
    for (const TBadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        Write(dir / "exp.toml", bad.text);
        // Both outputs are asked for, so that the listing below would show either of them if it
        // were created before the file is checked.
        const TResult r = Sweep({"--out", "out.csv", "--plot", "out.svg"});
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err.rfind(std::string("orvalis-sweep: exp.toml:") + bad.error, 0), 0u) << r.Err;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
    }
}

TEST_F(SweepTest, AnOutputThatCannotBeWrittenStopsBeforeTheFirstRun) {
    struct TCase {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    // A directory in place of the output file: the name exists but cannot be written as a file.
    std::filesystem::create_directory(dir / "sub");
    // Status 1 stands for a file that cannot be written, 2 for a wrong command line. The twenty
    // nines do not fit in 64 bits, yet must be reported as out of range and not as something other
    // than a number.
    const TCase cases[] = {
        {{"--out", "missing/out.csv"}, 1, "cannot write 'missing/out.csv'"},
        {{"--out", "sub"}, 1, "cannot write 'sub'"},
        {{"--out", "out.csv", "--plot", "missing/p.svg"}, 1, "cannot write 'missing/p.svg'"},
        {{"--out", "out.csv", "--plot", "p.svg", "--plot-metric", "share"}, 2, "--plot-metric: 'share' is no metric"},
        {{"--out", "out.csv", "--plot", "out.csv"}, 2, "--out and --plot name the same file"},
        {{"--out", "out.csv", "--jobs", "0"}, 2, "--jobs: '0' is out of range"},
        {{"--out", "out.csv", "--jobs", "99999999999999999999"}, 2,
         "--jobs: '99999999999999999999' is out of range; allowed: a whole number from 1 to 1024"},
        {{"--out", "out.csv", "--jobs", "four"}, 2,
         "--jobs: 'four' is not a whole number; allowed: a whole number from 1 to 1024"},
        {{"--out", "out.csv", "--reissue-after", "1.5"}, 2,
         "--reissue-after: '1.5' is not a whole number; allowed: a whole number of seconds from 1 to 86400"},
        {{}, 2, "--out FILE is needed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.error);
        const TResult r = Sweep(c.args);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
        // This matters most where --out is good and --plot is not: out.csv must not be left behind
        // by the check.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "sub"}));
    }
    // A chart needs one or two varied parameters besides the seed.
    Write(dir / "exp.toml", "[parameters]\nseed = [1, 2]\n");
    // Only the seed varies here, and it does not count as an axis, hence "varies 0".
    const TResult r = Sweep({"--out", "out.csv", "--plot", "p.svg"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("varies 0"), std::string::npos) << r.Err;
}

TEST_F(SweepTest, ChartsAreALineOverOneParameterAndAHeatMapOverTwo) {
    // The fixture's experiment varies fahrt-kost and skalen besides the seed, which makes the
    // chart a heat map with these two as its axes.
    const TResult heat = Sweep({"--out", "out.csv", "--plot", "heat.svg", "--plot-metric", "hhi"});
    ASSERT_EQ(heat.Status, 0) << heat.Err;
    const std::string svg = Read(dir / "heat.svg");
    EXPECT_NE(svg.find("hhi after the last frame: mean over 3 seeds"), std::string::npos);
    EXPECT_NE(svg.find(">fahrt-kost</text>"), std::string::npos);
    EXPECT_NE(svg.find(">skalen</text>"), std::string::npos);

    Write(dir / "line.toml", "frames = 50\n[parameters]\nskalen = [0, 75, 150]\nseed = [0, 1]\nwidth = 80\nheight = 80\n");
    // Here skalen alone varies besides the seed, so the same option gives a line chart; without
    // --plot-metric it shows the survivors.
    const TResult line = RunProcess(kSweep, {"line.toml", "--out", "line.csv", "--plot", "line.svg"}, dir.Path());
    ASSERT_EQ(line.Status, 0) << line.Err;
    const std::string l = Read(dir / "line.svg");
    EXPECT_NE(l.find("survivors after the last frame: mean and range over 2 seeds"), std::string::npos);
    EXPECT_NE(l.find("<polygon"), std::string::npos);
    EXPECT_NE(l.find("<polyline"), std::string::npos);
}

}  // namespace
}  // namespace orvalis::sweep::test
