// A sweep whose threads cannot all be started: it goes on with those it has, or
// stops with the journal kept when it has none.
#include <gtest/gtest.h>

#include <system_error>

#include "process.h"
#include "platform/cores.h"
#include "tools/sweep/sweep.h"

namespace orvalis::sweep::test {
namespace {

// Starts the first `allowed` threads, then refuses as a process limit does.
tools::TThreadStart Allowing(int allowed) {
    auto started = std::make_shared<int>(0);
    return [=](const std::function<void()>& body) {
        if ((*started)++ >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(body);
    };
}

struct SweepThreadsTest : ::testing::Test {
    TScratch dir;
    std::vector<std::string> errors;
    TSweepIo io;
    void SetUp() override {
        Write(dir / "exp.toml", "frames = 10\n[parameters]\nwidth = 16\nheight = 8\nseed = [0, 1, 2, 3, 4]\n");
        io.Error = [this](std::string_view line) { errors.emplace_back(line); };
        io.Out = [](std::string_view) { return true; };
        io.Progress = [](std::string_view) {};
        gStop.store(false);
    }
    void TearDown() override { gStop.store(false); }
    int Sweep(int allowed) {
        TSweep sweep(io);
        std::string text;
        const int status = sweep.Prepare({dir / "exp.toml", "--out", dir / "t.csv", "--jobs", "4"}, text);
        EXPECT_EQ(status, -1);
        return sweep.RunHere(Allowing(allowed));
    }
};

TEST_F(SweepThreadsTest, StartsWhatCanBeStartedOrStopsWithTheJournalKept) {
    std::string why;
    auto threads = tools::StartThreads(5, [] {}, why, Allowing(2));
    for (auto& t : threads) t.join();
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(why, std::make_error_code(std::errc::resource_unavailable_try_again).message());

    EXPECT_EQ(Sweep(1), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "orvalis-sweep: started 1 of 4 threads (" + why + "); the runs go on with those");
    const std::string table = Read(dir / "t.csv");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6) << table;
    errors.clear();
    std::filesystem::remove(dir / "t.csv");

    EXPECT_EQ(Sweep(0), 1);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "orvalis-sweep: cannot start a thread for the runs: " + why);
    EXPECT_NE(errors[1].find("--resume"), std::string::npos) << errors[1];
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"exp.toml", "t.csv.journal"}));
}

// Without --jobs the sweep starts one thread per core it may use, not one per core
// of the machine.
TEST_F(SweepThreadsTest, DefaultJobsAreTheCoresThisProcessMayUse) {
    int started = 0;
    const tools::TThreadStart counting = [&](const std::function<void()>& body) {
        ++started;
        return std::thread(body);
    };
    TSweep sweep(io);
    std::string text;
    ASSERT_EQ(sweep.Prepare({dir / "exp.toml", "--out", dir / "t.csv"}, text), -1);
    EXPECT_EQ(sweep.RunHere(counting), 0);
    EXPECT_EQ(started, UsableCores());
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace orvalis::sweep::test
