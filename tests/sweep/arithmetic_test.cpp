// A sweep and the arithmetic of its machines: a journal begun on another arithmetic
// is resumed only knowingly, and says so; an MPI rank of another arithmetic than
// rank 0's gets no runs, and with none left that agrees nothing is run. The tests'
// copy of the tool acts as a machine of the arithmetic ORVALIS_TEST_ARITHMETIC names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "platform/arithmetic.h"
#include "process.h"
#include "tools/sweep/experiment.h"
#include "tools/sweep/journal.h"
#include "tools/sweep/record_check.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep::test {
namespace {

const std::string kSweep = ORVALIS_SWEEP_EXE;
const std::string kOtherSweep = ORVALIS_SWEEP_OTHER_ARITHMETIC_EXE;
constexpr std::uint64_t kOther = 0x0123456789abcdefull;
const std::string kOtherHex = "0123456789abcdef";

constexpr const char* kRuns = "frames = 20\n[parameters]\nwidth = 64\nheight = 48\nmove = true\nseed = [0, 1, 2, 3]\n";

struct SweepArithmetic : ::testing::Test {
    TScratch dir;
    TExperiment experiment;
    std::vector<TRunResult> runs;
    std::string here = ArithmeticHex(ArithmeticFingerprint());

    void SetUp() override {
        Write(dir / "exp.toml", kRuns);
        const TParsedExperiment parsed = ParseExperiment(kRuns, "exp.toml");
        ASSERT_EQ(parsed.Error, "");
        experiment = parsed.Experiment;
        const std::atomic<bool> stop{false};
        for (std::int64_t r = 1; r <= experiment.RunCount(); ++r)
            runs.push_back(*RunOne(experiment, experiment.RunAt(r), stop));
    }
    std::string Journal() const { return dir / "t.csv.journal"; }
    TJournal::TOpened Open(std::uint64_t fingerprint, bool resume, bool accept) {
        return TJournal::Open(Journal(), experiment.Identity(), resume, "hint",
                              [this](const TRunResult& r) { return BelongsTo(experiment, r); }, {fingerprint, accept});
    }
    // A journal begun on the arithmetic kOther, holding the first `count` runs.
    void BeginOnOther(std::size_t count) {
        auto opened = Open(kOther, false, false);
        ASSERT_TRUE(opened.Journal) << opened.Error;
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(opened.Journal->Add(runs[i]));
    }
};

TEST_F(SweepArithmetic, AJournalOfAnotherArithmeticIsResumedOnlyKnowinglyAndRecordsIt) {
    BeginOnOther(2);
    const std::string begun = Read(Journal());
    EXPECT_NE(begun.find("\narithmetic " + kOtherHex + "\n"), std::string::npos) << begun;
    const std::uint64_t own = ArithmeticFingerprint();
    {
        auto refused = Open(own, true, false);
        EXPECT_FALSE(refused.Journal);
        EXPECT_EQ(refused.Status, 2);
        EXPECT_NE(refused.Error.find("holds runs computed on another arithmetic (fingerprint " + kOtherHex +
                                     ", this machine's " + here + ")"),
                  std::string::npos)
            << refused.Error;
        EXPECT_NE(refused.Error.find("--accept-arithmetic"), std::string::npos) << refused.Error;
        EXPECT_EQ(Read(Journal()), begun);
    }
    {
        auto accepted = Open(own, true, true);
        ASSERT_TRUE(accepted.Journal) << accepted.Error;
        EXPECT_EQ(accepted.Done.size(), 2u);
        EXPECT_EQ(accepted.BegunOn, std::optional<std::uint64_t>(kOther));
        EXPECT_TRUE(accepted.AcceptedBefore.empty());
        ASSERT_TRUE(accepted.Journal->Add(runs[2]));
    }
    const std::string line = "arithmetic " + here + " accepted\n";
    EXPECT_EQ(Read(Journal()).substr(begun.size(), line.size()), line);
    // Read back: the line is kept between the records, which all come back; each
    // resume that accepts adds one, and on the arithmetic the journal was begun on
    // nothing needs accepting.
    struct TCase {
        std::uint64_t On;
        std::vector<std::uint64_t> Before;
    };
    for (const TCase& c : {TCase{own, {own}}, TCase{kOther, {own, own}}}) {
        auto again = Open(c.On, true, c.On != kOther);
        ASSERT_TRUE(again.Journal) << again.Error;
        EXPECT_EQ(again.Done.size(), 3u);
        EXPECT_EQ(again.AcceptedBefore, c.Before);
        EXPECT_EQ(again.BegunOn.has_value(), c.On != kOther);
    }
}

TEST_F(SweepArithmetic, TheToolRefusesTheResumeAndGoesOnWithAcceptArithmetic) {
    const TResult fresh = RunProcess(kSweep, {"exp.toml", "--out", "fresh.csv", "--jobs", "2"}, dir.Path());
    ASSERT_EQ(fresh.Status, 0) << fresh.Err;
    BeginOnOther(2);
    const std::string begun = Read(Journal());
    const TResult refused = RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--resume"}, dir.Path());
    EXPECT_EQ(refused.Status, 2);
    EXPECT_EQ(refused.Err, "orvalis-sweep: 't.csv.journal' holds runs computed on another arithmetic (fingerprint " +
                               kOtherHex + ", this machine's " + here +
                               "), whose rows this machine may not give alike; resume it on a machine of " + kOtherHex +
                               ", or add --accept-arithmetic to go on here knowingly (the journal records it)\n");
    EXPECT_EQ(Read(Journal()), begun);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.csv"));
    const TResult alone = RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--accept-arithmetic"}, dir.Path());
    EXPECT_EQ(alone.Status, 2);
    EXPECT_NE(alone.Err.find("--accept-arithmetic goes with --resume only"), std::string::npos) << alone.Err;

    const TResult accepted =
        RunProcess(kSweep, {"exp.toml", "--out", "t.csv", "--resume", "--accept-arithmetic"}, dir.Path());
    ASSERT_EQ(accepted.Status, 0) << accepted.Err;
    const std::string mixed = "runs computed on other arithmetics (" + kOtherHex + ") besides this machine's (" + here +
                              "), accepted with --accept-arithmetic";
    EXPECT_NE(accepted.Err.find("orvalis-sweep: resuming a journal with " + mixed + "\n"), std::string::npos)
        << accepted.Err;
    EXPECT_NE(accepted.Err.find("orvalis-sweep: 't.csv' holds " + mixed + "\n"), std::string::npos) << accepted.Err;
    // The other machine claimed another arithmetic but computed this one's rows.
    EXPECT_EQ(Read(dir / "t.csv"), Read(dir / "fresh.csv"));
    EXPECT_FALSE(std::filesystem::exists(Journal()));
}

// --version's second line is the arithmetic; the program itself takes no claim of
// another from its environment, its tests' copy does.
TEST_F(SweepArithmetic, VersionGivesTheArithmeticAndOnlyTheTestsCopyClaimsAnother) {
    const std::vector<std::string> env = {"ORVALIS_TEST_ARITHMETIC=" + kOtherHex};
    const TResult own = RunProcess(kSweep, {"--version"}, dir.Path(), env);
    EXPECT_EQ(own.Status, 0);
    EXPECT_EQ(own.Out.substr(own.Out.find('\n') + 1), ArithmeticLine() + "\n");
    const TResult other = RunProcess(kOtherSweep, {"--version"}, dir.Path(), env);
    EXPECT_EQ(other.Status, 0);
    EXPECT_EQ(other.Out.substr(other.Out.find('\n') + 1).rfind("arithmetic " + kOtherHex + ", not the reference's ", 0),
              0u)
        << other.Out;
}

// The MPI job of kRuns on three ranks, the ranks listed claiming kOther.
TResult MpiJob(const TScratch& dir, const std::string& mpiexec, const std::string& claiming) {
    const std::string script = "case \" " + claiming +
                               " \" in *\" $OMPI_COMM_WORLD_RANK \"*) export ORVALIS_TEST_ARITHMETIC=" + kOtherHex +
                               ";; esac; exec \"$0\" \"$@\"";
    return RunProcess(
        mpiexec, {"--oversubscribe", "-np", "3", "sh", "-c", script, kOtherSweep, "exp.toml", "--out", "mpi.csv"},
        dir.Path(), {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"});
}

TEST_F(SweepArithmetic, AnMpiRankOfAnotherArithmeticGetsNoRuns) {
    const std::string mpiexec = ORVALIS_MPIEXEC;
    if (mpiexec.empty() || ::access(mpiexec.c_str(), X_OK) != 0) GTEST_SKIP() << "no MPI launcher";
    const TResult one = RunProcess(kSweep, {"exp.toml", "--out", "one.csv", "--jobs", "1"}, dir.Path());
    ASSERT_EQ(one.Status, 0) << one.Err;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const auto named = [&](int rank, const std::string& fingerprint, const std::string& leader) {
        return "orvalis-sweep: rank " + std::to_string(rank) + " (" + host +
               ") computes another arithmetic (fingerprint " + fingerprint + ", rank 0's " + leader +
               "): it gets no runs\n";
    };
    struct TCase {
        const char* Claiming;  // the ranks that claim kOther
        int Status;
        std::vector<std::string> Says;
    };
    const TCase cases[] = {
        // Rank 2 differs: the table is made by rank 1 alone.
        {"2", 0, {named(2, kOtherHex, here)}},
        // Rank 0 differs from both others: no rank agrees with it.
        {"0",
         3,
         {named(1, here, kOtherHex), named(2, here, kOtherHex), "no rank computes rank 0's arithmetic (" + kOtherHex}},
        {"1 2", 3, {named(1, kOtherHex, here), named(2, kOtherHex, here), "nothing is run"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("claiming: ") + c.Claiming);
        std::filesystem::remove(dir / "mpi.csv");
        const TResult job = MpiJob(dir, mpiexec, c.Claiming);
        EXPECT_EQ(job.Status, c.Status) << job.Err;
        for (const std::string& s : c.Says) EXPECT_NE(job.Err.find(s), std::string::npos) << s << "\n" << job.Err;
        if (c.Status == 0)
            EXPECT_EQ(Read(dir / "mpi.csv"), Read(dir / "one.csv"));
        else
            EXPECT_FALSE(std::filesystem::exists(dir / "mpi.csv"));
        EXPECT_FALSE(std::filesystem::exists(dir / "mpi.csv.journal"));
    }
}

}  // namespace
}  // namespace orvalis::sweep::test
