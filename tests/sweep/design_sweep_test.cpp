// orvalis-sweep with a [design] table: the runs of lhs, sobol and morris designs and
// their analyses, the same bytes on any number of threads or MPI processes and after
// a kill and resume, and the designs it refuses.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

// Runs the sweep program as a child process in a scratch directory and judges it by its exit
// status, its messages and the files it leaves. A test writes exp.toml first, then calls Sweep(),
// which names that file, and reads the results back through Outputs() or Read(). kKinds feeds the
// comparison of job counts and MPI ranks, and its first entry also serves the resume test.
// kBadDesigns pairs broken experiments with the error each must give. Apart from the dry run's
// listing, expected tables are not stored: one sweep's output is the reference for another's.
const std::string kSweep = ORVALIS_SWEEP_EXE;

// A design over transport cost and returns to scale, with a small picture and two seeds.
std::string Experiment(const std::string& design) {
    // The design text lands directly under [design] and before analyse, so it must hold bare keys
    // and no table header of its own. Two parameters have ranges, which fixes the point counts in
    // kKinds. With 160 frames measured every 80, each run gives two rows, at frames 80 and 160.
    return "frames = 160\nevery = 80\n[design]\n" + design +
           "\nanalyse = [\"survivors\", \"hhi\"]\n[parameters]\nfahrt-kost = { min = 1, max = 100 }\n"
           "skalen = { min = 0, max = 150 }\nmove = true\nwidth = 120\nheight = 80\nseed = [1, 2]\n";
}

struct TKind {
    const char* design;
    const char* analysisHeader;
    // Points before seeds are applied, for two ranged parameters: sobol 4 x (2 + 2) = 16, morris 3
    // x (2 + 1) = 9, lhs just its 10 samples. Another range in Experiment() would change the first
    // two.
    int points;
    // The leading > and the closing tag make the search match the whole text element, not a part
    // of a longer title.
    const char* chartTitle;
};

// The order matters: the resume test takes entry 0 and sets it against a sobol design that differs
// only in its samples.
const TKind kKinds[] = {
    {"kind = \"sobol\"\nsamples = 4", "metric,parameter,S1,S1_low,S1_high,ST,ST_low,ST_high\n", 4 * (2 + 2),
     ">Sobol indices after the last frame: N = 4, mean over 2 seeds, 95 % bootstrap intervals</text>"},
    {"kind = \"morris\"\nsamples = 3\nlevels = 4\ndesign-seed = 9", "metric,parameter,mu,mu_star,sigma\n", 3 * (2 + 1),
     ">Morris screening after the last frame: r = 3, p = 4, mean over 2 seeds</text>"},
    {"kind = \"lhs\"\nsamples = 10\ndesign-seed = 3", "metric,parameter,pearson,spearman\n", 10,
     ">Latin hypercube of 10 points after the last frame: mean over 2 seeds</text>"},
};

// OpenMPI refuses to start as root, as in a container, unless both of its variables are set. Leak
// detection is off because the MPI library's own allocations would otherwise fail a sanitizer
// build.
const std::vector<std::string> kMpiEnv = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                                          "ASAN_OPTIONS=detect_leaks=0"};

struct DesignSweepTest : ::testing::Test {
    TScratch dir;
    // The arguments are taken by value so that the experiment's name can be put in front. exp.toml
    // must already be written, and output names are relative to the scratch directory.
    TResult Sweep(std::vector<std::string> args) {
        args.insert(args.begin(), "exp.toml");
        return RunProcess(kSweep, args, dir.Path());
    }
    // The table and the analysis of one sweep.
    std::pair<std::string, std::string> Outputs(const std::string& name) {
        // Returned as a pair so that one comparison covers both files. The sweep must have been
        // given name.csv and name.analysis.csv as its outputs.
        return {Read(dir / (name + ".csv")), Read(dir / (name + ".analysis.csv"))};
    }
};

TEST_F(DesignSweepTest, EveryDesignGivesTheSameBytesOnThreadsAndMpiRanks) {
    const std::string mpiexec = ORVALIS_MPIEXEC;
    // The kinds share one scratch directory, so from the second kind on the sweeps also have to
    // replace finished outputs of an earlier design.
    for (const TKind& kind : kKinds) {
        SCOPED_TRACE(kind.design);
        Write(dir / "exp.toml", Experiment(kind.design));
        const TResult one = Sweep({"--out", "one.csv", "--analysis", "one.analysis.csv", "--jobs", "1"});
        ASSERT_EQ(one.Status, 0) << one.Err;
        const auto reference = Outputs("one");
        // A line per run and measured frame, the point after the run, the seed fastest.
        EXPECT_EQ(reference.first.substr(0, reference.first.find('\n')),
                  "run,point,prod_kost,fahrt_kost,skalen,move,markets,width,height,seed,frame,survivors,top_market,"
                  "top_share,hhi,mean_price");
        // The header, then points x 2 seeds x 2 measured frames: 65 lines for sobol, 37 for
        // morris, 41 for lhs.
        EXPECT_EQ(std::count(reference.first.begin(), reference.first.end(), '\n'), 1 + kind.points * 2 * 2);
        // With the seed fastest, runs 1 and 2 are point 1 and runs 3 and 4 are point 2, so run 4
        // must stand beside point 2.
        EXPECT_NE(reference.first.find("\n4,2,"), std::string::npos);
        // rfind from position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(reference.second.rfind(kind.analysisHeader, 0), 0u) << reference.second;
        // Five lines: the header and one for each pair of survivors or hhi with fahrt-kost or
        // skalen. Parameters held at one value get no line.
        EXPECT_EQ(std::count(reference.second.begin(), reference.second.end(), '\n'), 1 + 2 * 2);  // metrics x parameters
        EXPECT_NE(reference.second.find("\nhhi,skalen,"), std::string::npos);
        // The chart: a panel of each analysed metric, or of the one asked for.
        ASSERT_EQ(Sweep({"--out", "c.csv", "--plot", "c.svg"}).Status, 0);
        const std::string chart = Read(dir / "c.svg");
        EXPECT_NE(chart.find(kind.chartTitle), std::string::npos) << chart.substr(0, 400);
        for (const char* label : {">survivors</text>", ">hhi</text>", ">fahrt-kost</text>", ">skalen</text>"})
            EXPECT_NE(chart.find(label), std::string::npos) << label;
        // top_share is not in the analyse list, so a metric can be charted without being analysed.
        // The absent hhi label shows that the other panels are dropped.
        ASSERT_EQ(Sweep({"--out", "c.csv", "--plot", "c.svg", "--plot-metric", "top_share"}).Status, 0);
        const std::string single = Read(dir / "c.svg");
        EXPECT_NE(single.find(">top_share</text>"), std::string::npos);
        EXPECT_EQ(single.find(">hhi</text>"), std::string::npos);

        // Two jobs may finish runs in another order than one does; equality with the reference
        // shows that this order does not reach the files.
        const TResult two = Sweep({"--out", "two.csv", "--analysis", "two.analysis.csv", "--jobs", "2"});
        ASSERT_EQ(two.Status, 0) << two.Err;
        EXPECT_EQ(Outputs("two"), reference);
        // Only the MPI part is passed over here, so the remaining kinds still get their thread
        // check. Skipping at this point would leave the test after the first kind.
        if (mpiexec.empty()) continue;
        // mpiexec is the program started, so Sweep() cannot be used and the experiment's name is
        // spelled out. Oversubscribing allows three ranks on a machine with fewer cores.
        const TResult mpi = RunProcess(mpiexec, {"--oversubscribe", "-np", "3", kSweep, "exp.toml", "--out", "mpi.csv",
                                                 "--analysis", "mpi.analysis.csv"},
                                       dir.Path(), kMpiEnv);
        ASSERT_EQ(mpi.Status, 0) << mpi.Err;
        EXPECT_EQ(Outputs("mpi"), reference);
    }
    if (mpiexec.empty()) GTEST_SKIP() << "built without MPI: threads only";
}

int Records(const std::string& journal) {
    int n = 0;
    // The newline in the pattern ties a match to the start of a line. A record counts as soon as
    // its beginning is there, so the last one may still be incomplete.
    for (std::size_t at = journal.find("\nrun "); at != std::string::npos; at = journal.find("\nrun ", at + 1)) ++n;
    return n;
}

TEST_F(DesignSweepTest, AKilledAndResumedSweepGivesTheSameBytes) {
    Write(dir / "exp.toml", Experiment(kKinds[0].design));
    ASSERT_EQ(Sweep({"--out", "ref.csv", "--analysis", "ref.analysis.csv", "--plot", "ref.svg"}).Status, 0);
    // Start returns while the sweep is running, and the loop below polls its journal. The design
    // has 16 points x 2 seeds = 32 runs, so five records leave most of the work undone.
    const pid_t pid =
        Start(kSweep, {"exp.toml", "--out", "out.csv", "--analysis", "out.analysis.csv", "--plot", "out.svg", "--jobs", "1"},
              dir.Path());
    while (Records(Read(dir / "out.csv.journal")) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so the sweep has no chance to tidy up. Waiting here also makes
    // sure that it no longer writes to the journal when the next sweeps open it.
    ASSERT_NE(Wait(pid, dir.Path()).Status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.analysis.csv"));
    // Another design does not take the journal over.
    Write(dir / "other.toml", Experiment("kind = \"sobol\"\nsamples = 5"));
    // The same --out leads to the same journal, while 5 samples in place of 4 make it another
    // experiment. The resume below then shows that the refusal left the journal usable.
    const TResult other = RunProcess(kSweep, {"other.toml", "--out", "out.csv", "--resume"}, dir.Path());
    EXPECT_EQ(other.Status, 2);
    EXPECT_NE(other.Err.find("journal of another experiment"), std::string::npos) << other.Err;

    // The killed sweep had one job and this one names no number, so the job count is no part of
    // what a resume must repeat.
    const TResult resumed = Sweep({"--out", "out.csv", "--analysis", "out.analysis.csv", "--plot", "out.svg", "--resume"});
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    EXPECT_EQ(Outputs("out"), Outputs("ref"));
    EXPECT_EQ(Read(dir / "out.svg"), Read(dir / "ref.svg"));
}

TEST_F(DesignSweepTest, DryRunListsTheDesignsPoints) {
    Write(dir / "exp.toml", "frames = 10\n[design]\nkind = \"lhs\"\nsamples = 3\ndesign-seed = 1\n"
                            "[parameters]\nfahrt-kost = { min = 1, max = 99 }\nseed = [5, 6]\n");
    // The thirds are 1 to 33, 34 to 66 and 67 to 99, holding the costs 14, 52 and 77. These values
    // hang on design-seed = 1, so a change to the random draw changes them. 3 points x 2 seeds x
    // 10 frames give the 60 frames of the last line.
    const TResult dry = Sweep({"--dry-run"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    // One point in each third of 1 ... 99, in an order drawn from the design seed.
    EXPECT_EQ(dry.Out,
              "run,point,prod_kost,fahrt_kost,skalen,move,markets,width,height,seed\n"
              "1,1,100,14,21,0,10,770,450,5\n2,1,100,14,21,0,10,770,450,6\n"
              "3,2,100,52,21,0,10,770,450,5\n4,2,100,52,21,0,10,770,450,6\n"
              "5,3,100,77,21,0,10,770,450,5\n6,3,100,77,21,0,10,770,450,6\n"
              "lhs: 3 points, 2 seeds; 6 runs, 60 frames\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
}

TEST_F(DesignSweepTest, AFactorialDesignIsTheExperimentWithoutOne) {
    const std::string plain = "frames = 40\n[parameters]\nskalen = [0, 150]\nwidth = 60\nheight = 40\nseed = [1, 2]\n";
    Write(dir / "exp.toml", plain);
    ASSERT_EQ(Sweep({"--out", "plain.csv", "--plot", "plain.svg"}).Status, 0);
    // The design table can simply be appended, since TOML lets tables stand in any order.
    Write(dir / "exp.toml", plain + "[design]\nkind = \"factorial\"\n");
    ASSERT_EQ(Sweep({"--out", "design.csv", "--plot", "design.svg"}).Status, 0);
    EXPECT_EQ(Read(dir / "design.csv"), Read(dir / "plain.csv"));
    EXPECT_EQ(Read(dir / "design.svg"), Read(dir / "plain.svg"));
}

struct TBadDesign {
    const char* what;
    const char* text;
    const char* error;  // the expected start of the error, after "orvalis-sweep: exp.toml:"
};

// Some texts, such as the one with levels = 1, also lack a ranged parameter, so they fix which
// complaint comes first. The last case gives 1000000 x 3 x 4 = 12000000 runs, above the limit of
// 10000000.
const TBadDesign kBadDesigns[] = {
    {"unknown kind", "[design]\nkind = \"grid\"\n", "2:8: kind: unknown design 'grid'"},
    {"unknown key", "[design]\nkind = \"lhs\"\nsample = 5\n", "3:1: design: unknown key 'sample'"},
    {"samples 0", "[design]\nkind = \"sobol\"\nsamples = 0\n[parameters]\nskalen = { min = 0, max = 9 }\n",
     "3:11: samples: 0 is too few"},
    {"no samples", "[design]\nkind = \"sobol\"\n[parameters]\nskalen = { min = 0, max = 9 }\n",
     "1:1: design: a sobol design needs samples"},
    {"levels < 2", "[design]\nkind = \"morris\"\nsamples = 4\nlevels = 1\n", "4:10: levels: 1 is out of range"},
    {"odd levels", "[design]\nkind = \"morris\"\nsamples = 4\nlevels = 5\n[parameters]\nskalen = { min = 0, max = 9 }\n",
     "4:10: levels: 5 is odd"},
    {"levels beyond the range", "[design]\nkind = \"morris\"\nsamples = 4\nlevels = 6\n[parameters]\nmarkets = { min = 1, max = 3 }\n",
     "6:11: markets: 6 levels do not fit its 3 positions"},
    {"levels outside morris", "[design]\nkind = \"lhs\"\nsamples = 4\nlevels = 4\n", "4:10: levels: only a morris design"},
    {"unknown metric", "[design]\nkind = \"lhs\"\nsamples = 4\nanalyse = [\"hhi\", \"share\"]\n",
     "4:19: analyse: 'share' is no metric"},
    {"range in a factorial experiment", "[parameters]\nskalen = { min = 0, max = 9 }\n",
     "2:10: skalen: { min, max } is the range of a design"},
    {"samples in a factorial experiment", "[design]\nsamples = 4\n", "2:11: a factorial experiment runs every combination"},
    {"list in a design", "[design]\nkind = \"lhs\"\nsamples = 4\n[parameters]\nskalen = { min = 0, max = 9 }\nmarkets = [2, 3]\n",
     "6:11: markets: a lhs design takes { min, max } or one value"},
    {"mixed range", "[parameters]\nskalen = { min = 0, last = 9 }\n", "2:10: skalen: a range is { first, step, last } or"},
    {"empty range", "[design]\nkind = \"lhs\"\nsamples = 4\n[parameters]\nskalen = { min = 9, max = 9 }\n",
     "5:10: skalen: min 9 is not below max 9"},
    {"seed range", "[design]\nkind = \"lhs\"\nsamples = 4\n[parameters]\nskalen = { min = 0, max = 9 }\nseed = { min = 1, max = 3 }\n",
     "6:8: seed: every design point runs once per seed"},
    {"no design parameter", "[design]\nkind = \"morris\"\nsamples = 4\n[parameters]\nskalen = 3\n",
     "1:1: design: a morris design needs a parameter with { min, max }"},
    {"too many runs", "[design]\nkind = \"sobol\"\nsamples = 1000000\n[parameters]\nskalen = { min = 0, max = 9 }\nseed = [1, 2, 3, 4]\n",
     "1:1: more than 10000000 runs (sobol: 1000000 x (1 + 2) points x 4 seeds)"},
};

TEST_F(DesignSweepTest, BadDesignsSayWhereAndWriteNothing) {
    for (const TBadDesign& bad : kBadDesigns) {
        SCOPED_TRACE(bad.what);
        Write(dir / "exp.toml", bad.text);
        // All three outputs are asked for, so the directory check below covers the table, the
        // analysis, the chart and any journal.
        const TResult r = Sweep({"--out", "out.csv", "--analysis", "a.csv", "--plot", "out.svg"});
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err.rfind(std::string("orvalis-sweep: exp.toml:") + bad.error, 0), 0u) << r.Err;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
    }
    // An analysis needs a design to analyse.
    Write(dir / "exp.toml", "frames = 5\n[parameters]\nskalen = [0, 9]\n");
    const TResult r = Sweep({"--out", "out.csv", "--analysis", "a.csv"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--analysis needs a design"), std::string::npos) << r.Err;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
    // Nor may it overwrite the table.
    Write(dir / "exp.toml", Experiment(kKinds[0].design));
    // The experiment itself is valid here, so only the clash of names can cause the refusal.
    const TResult same = Sweep({"--out", "out.csv", "--analysis", "out.csv"});
    EXPECT_EQ(same.Status, 2);
    EXPECT_NE(same.Err.find("--analysis names the same file 'out.csv' as --out"), std::string::npos) << same.Err;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"exp.toml"});
}

}  // namespace
}  // namespace orvalis::sweep::test
