// An experiment that starts from a saved state: every run goes on from it with its
// parameters as changes and its seed as the random source's new state, and equals
// orvalis-batch --load-state with the same parameters and seed.
#include <gtest/gtest.h>

#include <sstream>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

const std::string kSweep = ORVALIS_SWEEP_EXE;
const std::string kBatch = ORVALIS_BATCH_EXE;

// The rows of a table whose line starts with prefix, the prefix taken off.
std::string RowsOf(const std::string& table, const std::string& prefix) {
    std::string out = "frame,survivors,top_market,top_share,hhi,mean_price\n";
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) out += line.substr(prefix.size()) + "\n";
    return out;
}

struct ForkTest : ::testing::Test {
    TScratch dir;
    void SetUp() override {
        const TResult saved = RunProcess(
            kBatch, {"--frames", "50", "--move", "--width", "200", "--height", "120", "--save-state", "at50.state"},
            dir.Path());
        ASSERT_EQ(saved.Status, 0) << saved.Err;
    }
    std::string Batch(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--load-state", "at50.state", "--frames", "40", "--every", "15",
                                         "--metrics", "m.csv"};
        args.insert(args.end(), extra.begin(), extra.end());
        const TResult r = RunProcess(kBatch, args, dir.Path());
        EXPECT_EQ(r.Status, 0) << r.Err;
        return Read(dir / "m.csv");
    }
};

TEST_F(ForkTest, EveryRunEqualsOrvalisBatchFromTheState) {
    Write(dir / "fork.toml", "start = \"at50.state\"\nframes = 40\nevery = 15\n"
                             "[parameters]\nskalen = [21, 70]\nseed = [4, 5]\n");
    const TResult r = RunProcess(kSweep, {"fork.toml", "--out", "fork.csv", "--jobs", "2"}, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string table = Read(dir / "fork.csv");
    // Runs 1 to 4: skalen 21 and 70, seeds 4 and 5; the rest as saved.
    const char* skalen[] = {"21", "21", "70", "70"};
    const char* seed[] = {"4", "5", "4", "5"};
    for (int run = 1; run <= 4; ++run) {
        const std::string prefix =
            std::to_string(run) + ",100,10," + skalen[run - 1] + ",1,10,200,120," + seed[run - 1] + ",";
        const std::string rows = RowsOf(table, prefix);
        EXPECT_NE(rows.find("\n60,"), std::string::npos) << table;  // frames 60, 75 and 90 of the whole run
        EXPECT_EQ(rows, Batch({"--skalen", skalen[run - 1], "--seed", seed[run - 1]})) << "run " << run;
    }
    EXPECT_NE(RowsOf(table, "1,"), RowsOf(table, "2,")) << "another seed, another future";
}

TEST_F(ForkTest, MpiRanksForkFromTheStateTheLeaderRead) {
    const std::string mpiexec = ORVALIS_MPIEXEC;
    if (mpiexec.empty()) GTEST_SKIP() << "built without MPI";
    Write(dir / "fork.toml", "start = \"at50.state\"\nframes = 40\n[parameters]\nskalen = [21, 70]\nseed = [4, 5]\n");
    const TResult threads = RunProcess(kSweep, {"fork.toml", "--out", "threads.csv"}, dir.Path());
    ASSERT_EQ(threads.Status, 0) << threads.Err;
    const TResult mpi =
        RunProcess(mpiexec, {"--oversubscribe", "-np", "3", kSweep, "fork.toml", "--out", "mpi.csv"}, dir.Path(),
                   // As for every MPI run of the tests: as root in a container, and with
                   // OpenMPI's own allocations past MPI_Finalize left out of the leak check.
                   {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(mpi.Status, 0) << mpi.Err;
    EXPECT_EQ(Read(dir / "mpi.csv"), Read(dir / "threads.csv"));
}

TEST_F(ForkTest, WithoutASeedTheRandomSourceGoesOnAndTheStateFixesTheWorld) {
    Write(dir / "fork.toml", "start = \"at50.state\"\nframes = 40\nevery = 15\n[parameters]\nprod-kost = [100]\n");
    const TResult r = RunProcess(kSweep, {"fork.toml", "--out", "fork.csv"}, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string table = Read(dir / "fork.csv");
    // The run's columns: its number and the eight parameters, the seed column the
    // saved random source's state.
    const std::string first = table.substr(table.find('\n') + 1);
    std::size_t end = 0;
    for (int comma = 0; comma < 9; ++comma) end = first.find(',', end) + 1;
    const std::string prefix = first.substr(0, end);
    EXPECT_EQ(prefix.rfind("1,100,10,21,1,10,200,120,", 0), 0u) << prefix;
    EXPECT_EQ(RowsOf(table, prefix), Batch({})) << table;
    EXPECT_EQ(RowsOf(table, prefix), Batch({"--seed", prefix.substr(25, prefix.size() - 26)}));

    for (const char* fixed : {"markets = 10", "width = 200"}) {
        Write(dir / "bad.toml", std::string("start = \"at50.state\"\n[parameters]\n") + fixed + "\n");
        const TResult bad = RunProcess(kSweep, {"bad.toml", "--out", "bad.csv"}, dir.Path());
        EXPECT_EQ(bad.Status, 2);
        EXPECT_NE(bad.Err.find("cannot go with start"), std::string::npos) << bad.Err;
    }
    Write(dir / "broken.state", Read(dir / "at50.state").substr(0, 100));
    Write(dir / "bad.toml", "start = \"broken.state\"\n");
    const TResult bad = RunProcess(kSweep, {"bad.toml", "--out", "bad.csv"}, dir.Path());
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("bad.toml:1:9: start: 'broken.state': truncated"), std::string::npos) << bad.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.csv"));
}

}  // namespace
}  // namespace orvalis::sweep::test
