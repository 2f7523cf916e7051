// A sweep over MPI ranks that loses a worker in the middle of its runs: stopped
// (SIGSTOP), the leader hands its run to another as well and the job ends without
// it; killed under a launcher that goes on (--enable-recovery), its runs go to the
// others; killed under one that ends the job, the journal is kept and the printed
// resume command writes the table. Each table is the one of a single thread. Every
// wait is for an event (a process found, a run recorded, a process ended), never
// for a time, so a loaded machine makes the tests slower, not wrong.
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

// Sixteen runs of a third of a second or so each: the sweep outlasts a launcher's
// ending of the job by far.
constexpr const char* kRuns = "frames = 60000\n[parameters]\nmove = true\nfahrt-kost = 1\nskalen = 120\n"
                              "width = 200\nheight = 150\nseed = { first = 0, last = 15 }\n";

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

struct TJob {
    TResult End;         // of the launcher
    std::string Leader;  // rank 0's standard error
};

// Whether the process has ended: gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
    const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Rank 0 runs in a session of its own under a shell that passes the launcher's
// SIGTERM and SIGINT on to it: a launcher that ends the job kills the shell after a
// second, but not the sweep, which says what it has to say however loaded the
// machine is (syncing the journal first), and ends by itself. Its standard error
// goes to a file of its own, not through the launcher; its pid to another.
constexpr const char* kRankScript =
    "if [ \"$OMPI_COMM_WORLD_RANK\" != 0 ]; then exec \"$0\" \"$@\"; fi; "
    "setsid \"$0\" \"$@\" 2>work/leader.err & leader=$!; echo $leader >work/leader.pid; "
    "trap 'kill -TERM $leader 2>/dev/null' TERM; trap 'kill -INT $leader 2>/dev/null' INT; "
    "status=1; while kill -0 $leader 2>/dev/null; do wait $leader; status=$?; done; exit $status";

// The sweep of kRuns in dir on three ranks, with rank 1's process sent sig once
// the first run is recorded; returns once the launcher and rank 0 have ended.
TJob RunAndHitWorker(const TScratch& dir, const std::string& mpiexec, const std::vector<std::string>& launcher,
                     int sig) {
    const std::string script = kRankScript;
    std::vector<std::string> args = launcher;
    for (const std::string a : {"--oversubscribe", "-np", "3", "sh", "-c"}) args.push_back(a);
    for (const std::string& a : {script, kSweep, std::string("exp.toml"), std::string("--out"), std::string("mpi.csv"),
                                 std::string("--reissue-after"), std::string("1")})
        args.push_back(a);
    const pid_t mpirun = Start(mpiexec, args, dir.Path(),
                               {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"});
    // Whatever happens, nothing outlives the test: after two minutes the job and
    // rank 0 are killed.
    std::atomic<bool> ended{false};
    std::atomic<pid_t> leader{0};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended.load()) return;
        ::kill(mpirun, SIGKILL);
        if (leader.load() > 0) ::kill(leader.load(), SIGKILL);
    });
    pid_t worker = 0;
    for (int i = 0; i < 20000 && worker == 0; ++i) {
        worker = RankProcess(mpirun, 1);
        if (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Hit once the first run is in: it holds a run from then on.
    while (worker != 0 && Read(dir / "mpi.csv.journal").find("\nrun ") == std::string::npos &&
           ::kill(mpirun, 0) == 0 && !std::filesystem::exists(dir / "mpi.csv"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (worker != 0) ::kill(worker, sig);
    TJob job{Wait(mpirun, dir.Path()), {}};
    // What rank 0 says is whole once it has ended.
    leader.store(std::atoi(Read(dir.Path() / "work" / "leader.pid").c_str()));
    while (leader.load() > 0 && !Ended(leader.load())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job.Leader = Read(dir.Path() / "work" / "leader.err");
    ended.store(true);
    watchdog.join();
    if (worker != 0) {
        ::kill(worker, SIGKILL);
        ::kill(worker, SIGCONT);
    }
    EXPECT_NE(worker, 0) << "no process of rank 1 was found";
    return job;
}

class SweepMpiLostWorker : public ::testing::Test {
protected:
    void SetUp() override {
        mpiexec_ = ORVALIS_MPIEXEC;
        if (mpiexec_.empty() || ::access(mpiexec_.c_str(), X_OK) != 0) GTEST_SKIP() << "no MPI launcher";
        Write(dir_ / "exp.toml", kRuns);
        if (reference_.empty()) {
            const TResult one = RunProcess(kSweep, {"exp.toml", "--out", "one.csv", "--jobs", "1"}, dir_.Path());
            ASSERT_EQ(one.Status, 0) << one.Err;
            reference_ = Read(dir_ / "one.csv");
        }
    }

    TScratch dir_;
    std::string mpiexec_;
    static std::string reference_;  // the table on one thread
};

std::string SweepMpiLostWorker::reference_;

// A worker that is stopped or whose process is gone, under a launcher that lets the
// job go on: the table is written whole and the loss is said on one line.
TEST_F(SweepMpiLostWorker, TheOthersTakeItsRunsAndTheTableIsTheSame) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Launcher;
        int Signal;
        std::vector<std::string> Said;  // in rank 0's standard error
    };
    const TCase cases[] = {
        {"stopped", {}, SIGSTOP, {"on rank 1 (", " has taken ", ") does not answer; the job ends without it"}},
        {"killed, the job going on", {"--enable-recovery"}, SIGKILL, {"rank 1 (", ") is gone (its process "}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(dir_ / "mpi.csv");
        const TJob job = RunAndHitWorker(dir_, mpiexec_, c.Launcher, c.Signal);
        EXPECT_EQ(job.End.Status, 0) << job.End.Err << job.Leader;
        EXPECT_EQ(Read(dir_ / "mpi.csv"), reference_);
        for (const std::string& line : c.Said) EXPECT_NE(job.Leader.find(line), std::string::npos) << job.Leader;
        // Removed only once the table is in place: the sweep's own success, which a
        // launcher that goes on without a process does not pass on (it ends with 0).
        EXPECT_FALSE(std::filesystem::exists(dir_ / "mpi.csv.journal"));
    }
}

// Open MPI ends the whole job when a process dies: the leader keeps the journal and
// says how to go on, and going on writes the same table.
TEST_F(SweepMpiLostWorker, AKilledWorkerThatEndsTheJobLeavesAJournalToResume) {
    const TJob job = RunAndHitWorker(dir_, mpiexec_, {}, SIGKILL);
    if (job.End.Status == 0) GTEST_SKIP() << "this launcher lets the job go on without a process";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mpi.csv"));
    ASSERT_TRUE(std::filesystem::exists(dir_ / "mpi.csv.journal")) << job.Leader;
    for (const char* line : {"rank 1 (", ") is gone (its process ", "To go on: orvalis-sweep exp.toml --out mpi.csv --resume"})
        EXPECT_NE(job.Leader.find(line), std::string::npos) << job.Leader;
    const TResult resumed = RunProcess(kSweep, {"exp.toml", "--out", "mpi.csv", "--resume", "--jobs", "1"}, dir_.Path());
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    EXPECT_EQ(Read(dir_ / "mpi.csv"), reference_);
}

}  // namespace
}  // namespace orvalis::sweep::test
