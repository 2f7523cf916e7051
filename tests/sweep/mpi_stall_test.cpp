// A sweep over MPI ranks whose worker is stopped (SIGSTOP) in the middle of a run:
// the leader hands that run to a free worker as well, writes the same table as on
// one thread, and ends the job without the stopped worker.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "process.h"

namespace orvalis::sweep::test {
namespace {

const std::string kSweep = ORVALIS_SWEEP_EXE;

// Eight runs of about half a second each.
constexpr const char* kRuns = "frames = 12000\n[parameters]\nmove = true\nfahrt-kost = 1\nskalen = 120\n"
                              "width = 200\nheight = 150\nseed = { first = 0, last = 7 }\n";

// The process of that MPI rank among the children of parent, 0 if there is none yet.
pid_t RankProcess(pid_t parent, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    DIR* proc = ::opendir("/proc");
    pid_t found = 0;
    for (dirent* e; proc && (e = ::readdir(proc)) != nullptr && found == 0;) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || std::atoi(stat.c_str() + close + 4) != parent) continue;
        const std::string environ = Read("/proc/" + std::to_string(pid) + "/environ");
        for (std::size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
            if (environ.compare(at, wanted.size() + 1, wanted + '\0') == 0) found = pid;
            if (environ.find('\0', at) == std::string::npos) break;
        }
    }
    if (proc) ::closedir(proc);
    return found;
}

TEST(SweepMpiStall, AStoppedWorkersRunIsHandedOnAndTheTableIsTheSame) {
    const std::string mpiexec = ORVALIS_MPIEXEC;
    if (mpiexec.empty()) GTEST_SKIP() << "built without MPI";
    TScratch dir;
    Write(dir / "exp.toml", kRuns);
    const TResult one = RunProcess(kSweep, {"exp.toml", "--out", "one.csv", "--jobs", "1"}, dir.Path());
    ASSERT_EQ(one.Status, 0) << one.Err;

    // Rank 0's standard error into a file of its own, not through the launcher.
    const std::string script = "if [ \"$OMPI_COMM_WORLD_RANK\" = 0 ]; then exec \"$0\" \"$@\" 2>work/leader.err; fi; "
                               "exec \"$0\" \"$@\"";
    const pid_t mpirun = Start(mpiexec,
                               {"--oversubscribe", "-np", "3", "sh", "-c", script, kSweep, "exp.toml", "--out", "mpi.csv",
                                "--reissue-after", "1"},
                               dir.Path(),
                               {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"});
    // Whatever happens, nothing outlives the test: after two minutes the job is killed.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!ended.load()) ::kill(mpirun, SIGKILL);
    });
    pid_t worker = 0;
    for (int i = 0; i < 20000 && worker == 0; ++i) {
        worker = RankProcess(mpirun, 1);
        if (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(worker, 0);
    // Stopped once the first run is in: it holds a run from then on.
    while (Read(dir / "mpi.csv.journal").find("\nrun ") == std::string::npos && ::kill(mpirun, 0) == 0 &&
           !std::filesystem::exists(dir / "mpi.csv"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(worker, SIGSTOP);
    const TResult r = Wait(mpirun, dir.Path());
    ended.store(true);
    watchdog.join();
    ::kill(worker, SIGKILL);
    ::kill(worker, SIGCONT);
    const std::string leader = Read(dir.Path() / "work" / "leader.err");
    EXPECT_EQ(r.Status, 0) << r.Err << leader;
    EXPECT_EQ(Read(dir / "mpi.csv"), Read(dir / "one.csv"));
    EXPECT_NE(leader.find("on rank 1 ("), std::string::npos) << leader;
    EXPECT_NE(leader.find("it goes to rank 2 ("), std::string::npos) << leader;
    EXPECT_NE(leader.find(") does not answer; the job ends without it"), std::string::npos) << leader;
}

}  // namespace
}  // namespace orvalis::sweep::test
