// The journal read back after any damage: each record it gives back is exactly one
// that was written, for its own run, or it is not given back at all.
#include <gtest/gtest.h>

#include <atomic>

#include "process.h"
#include "tools/sweep/experiment.h"
#include "tools/sweep/journal.h"
#include "tools/sweep/record_check.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep::test {
namespace {

// Three short runs on a small picture, so that the journal is small enough to
// damage in every byte.
constexpr const char* kTiny = "frames = 3\n[parameters]\nwidth = 16\nheight = 8\nseed = [0, 1, 2]\n";

struct JournalTest : ::testing::Test {
    TScratch dir;
    TExperiment experiment;
    std::vector<TRunResult> runs;
    std::string path;

    void SetUp() override {
        const TParsedExperiment parsed = ParseExperiment(kTiny, "tiny.toml");
        ASSERT_EQ(parsed.Error, "");
        experiment = parsed.Experiment;
        const std::atomic<bool> stop{false};
        for (std::int64_t r = 1; r <= experiment.RunCount(); ++r) runs.push_back(*RunOne(experiment, experiment.RunAt(r), stop));
        path = dir / "t.csv.journal";
    }
    TJournal::TOpened Open(bool resume) {
        return TJournal::Open(path, experiment.Identity(), resume, "hint",
                              [this](const TRunResult& r) { return BelongsTo(experiment, r); });
    }
    // Made anew each time: a file cut short and written again is flushed on close.
    void Put(const std::string& text) {
        std::filesystem::remove(path);
        Write(path, text);
    }
    std::string WriteJournal() {
        auto opened = Open(false);
        EXPECT_TRUE(opened.Journal) << opened.Error;
        for (const TRunResult& r : runs) EXPECT_TRUE(opened.Journal->Add(r));
        opened.Journal.reset();
        return Read(path);
    }
    // Every run given back is the run written under that number.
    void ExpectOnlyTrueRuns(const std::map<std::int64_t, TRunResult>& done) {
        for (const auto& [run, result] : done) {
            ASSERT_GE(run, 1);
            ASSERT_LE(run, std::int64_t(runs.size()));
            const TRunResult& original = runs[std::size_t(run - 1)];
            EXPECT_EQ(result.Run, original.Run);
            EXPECT_EQ(result.Frames, original.Frames);
            EXPECT_EQ(result.Rows, original.Rows);
        }
    }
};

TEST_F(JournalTest, EveryFlippedBitAndEveryCutGivesBackOnlyTrueRuns) {
    const std::string journal = WriteJournal();
    {
        auto whole = Open(true);
        ASSERT_TRUE(whole.Journal) << whole.Error;
        EXPECT_EQ(whole.Done.size(), runs.size());
        EXPECT_EQ(CheckComplete(experiment, whole.Done), "");
    }
    int refused = 0, lost = 0;
    for (std::size_t at = 0; at < journal.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = journal;
            damaged[at] = char(damaged[at] ^ (1 << bit));
            Put(damaged);
            auto opened = Open(true);
            if (!opened.Journal) {
                ++refused;
                continue;
            }
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            ExpectOnlyTrueRuns(opened.Done);
            if (opened.Done.size() < runs.size()) ++lost;
        }
    }
    // Damage in the header refuses the journal; damage in a record loses it and those after.
    EXPECT_GT(refused, 0);
    EXPECT_GT(lost, 0);
    for (std::size_t cut = 0; cut <= journal.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Put(journal.substr(0, cut));
        auto opened = Open(true);
        ASSERT_TRUE(opened.Journal) << opened.Error;
        ExpectOnlyTrueRuns(opened.Done);
        // What is kept is exactly the sound records, and new records follow them
        // (tried at some cuts only: each record is synced to disk).
        if (cut % 16 != 0 && cut != journal.size() - 1) continue;
        ASSERT_TRUE(opened.Journal->Add(runs[0]));
        opened.Journal.reset();
        auto again = Open(true);
        ASSERT_TRUE(again.Journal) << again.Error;
        EXPECT_EQ(again.Done.count(1), 1u);
        ExpectOnlyTrueRuns(again.Done);
    }
}

TEST_F(JournalTest, ASoundRecordOfTheWrongRunIsNotTaken) {
    WriteJournal();
    struct TCase {
        const char* what;
        TRunResult record;
    };
    TRunResult renumbered = runs[0];
    renumbered.Run = 3;  // run 1's rows under run 3's number
    TRunResult beyond = runs[0];
    beyond.Run = 4;
    TRunResult longer = runs[0];
    longer.Frames = 4;
    TRunResult cut = runs[0];
    cut.Rows.pop_back();
    const TCase cases[] = {{"renumbered", renumbered}, {"beyond the last run", beyond},
                           {"more frames than the experiment", longer}, {"rows without their end", cut}};
    const std::string good = Read(path);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Before the sound records: it ends the reading, and they are run again.
        const std::string header = good.substr(0, good.find("run "));
        Put(header + JournalRecord(c.record, experiment.Identity()) + good.substr(header.size()));
        auto opened = Open(true);
        ASSERT_TRUE(opened.Journal) << opened.Error;
        EXPECT_TRUE(opened.Done.empty());
    }
    // The same record under another experiment's identity is refused too.
    const std::string header = good.substr(0, good.find("run "));
    Put(header + JournalRecord(runs[0], "another") + good.substr(header.size()));
    EXPECT_TRUE(Open(true).Done.empty());
}

TEST(RecordCheck, ATableNeedsEveryRunOnce) {
    const TParsedExperiment parsed = ParseExperiment(kTiny, "tiny.toml");
    const TExperiment& e = parsed.Experiment;
    std::map<std::int64_t, TRunResult> runs;
    const std::atomic<bool> stop{false};
    for (std::int64_t r = 1; r <= 3; ++r) runs[r] = *RunOne(e, e.RunAt(r), stop);
    EXPECT_EQ(CheckComplete(e, runs), "");
    auto missing = runs;
    missing.erase(2);
    EXPECT_EQ(CheckComplete(e, missing), "run 2 is missing");
    auto misfiled = runs;
    misfiled[3] = runs[1];
    EXPECT_NE(CheckComplete(e, misfiled), "");
}

}  // namespace
}  // namespace orvalis::sweep::test
