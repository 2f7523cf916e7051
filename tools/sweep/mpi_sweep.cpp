#include "tools/sweep/mpi_sweep.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "tools/sweep/record_check.h"

namespace orvalis::sweep {

namespace {

using TClock = std::chrono::steady_clock;

// Message tags.
constexpr int kTagResult = 1;  // worker to leader: a finished run, or empty when ready
constexpr int kTagWork = 2;    // leader to worker: the run to do; 0: leave; kStopRun: drop the run and leave
constexpr int kTagBye = 4;     // worker to leader: leaving
constexpr long long kStopRun = -1;

// A run outstanding this many times longer than the slowest finished one (and at
// least --reissue-after) is handed to a free worker as well.
constexpr double kStallFactor = 4;
// How long the leader waits at the end for workers to say they leave.
constexpr double kLeaveGraceSeconds = 3;

bool SendText(const std::string& s, int to, int tag) {
    return MPI_Send(s.data(), int(s.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD) == MPI_SUCCESS;
}

std::string ReceiveText(const MPI_Status& probed) {
    int size = 0;
    MPI_Get_count(&probed, MPI_CHAR, &size);
    std::string s(std::size_t(size), '\0');
    MPI_Recv(s.data(), size, MPI_CHAR, probed.MPI_SOURCE, probed.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return s;
}

bool SendRun(long long run, int to) { return MPI_Send(&run, 1, MPI_LONG_LONG, to, kTagWork, MPI_COMM_WORLD) == MPI_SUCCESS; }

std::string Encode(const TRunResult& r) {
    return std::to_string(r.Run) + " " + std::to_string(r.Frames) + "\n" + r.Rows;
}

TRunResult Decode(const std::string& s) {
    TRunResult r;
    long long run = 0, frames = 0;
    const auto eol = s.find('\n');
    if (eol == std::string::npos || std::sscanf(s.c_str(), "%lld %lld", &run, &frames) != 2) return r;
    r.Run = run;
    r.Frames = frames;
    r.Rows = s.substr(eol + 1);
    return r;
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.2f s" : "%.0f s", s);
    return buf;
}

// Every rank's host, on rank 0.
std::vector<std::string> Hosts(int rank, int size) {
    char name[MPI_MAX_PROCESSOR_NAME] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    std::vector<char> all(rank == 0 ? std::size_t(size) * MPI_MAX_PROCESSOR_NAME : 1);
    MPI_Gather(name, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, all.data(), MPI_MAX_PROCESSOR_NAME, MPI_CHAR, 0,
               MPI_COMM_WORLD);
    std::vector<std::string> hosts;
    if (rank == 0)
        for (int r = 0; r < size; ++r) hosts.emplace_back(all.data() + std::size_t(r) * MPI_MAX_PROCESSOR_NAME);
    return hosts;
}

// The leader: hands out runs as workers become free; a run outstanding far longer
// than any finished one goes to a free worker as well, the first result kept (runs
// are exact, so every copy is the same). At the end every worker is let go.
class TLeader {
public:
    TLeader(TSweep& sweep, std::vector<std::string> hosts, int reissueAfter)
        : sweep_(sweep), hosts_(std::move(hosts)), workers_(hosts_.size()), reissueAfter_(reissueAfter) {}
    void Run();
    // Whether every worker has left or is known to be gone.
    bool AllAnswered() const { return AllLeft(); }

private:
    struct TWorker {
        std::int64_t Run = 0;  // outstanding, 0 when free
        TClock::time_point Since;
        bool Ready = false;  // has asked for work
        bool Released = false, Left = false, Gone = false;
    };

    std::string Rank(int w) const { return "rank " + std::to_string(w) + " (" + hosts_[std::size_t(w)] + ")"; }
    bool Finished() { return stopping_ || sweep_.Complete(); }
    void OnResult(int w, const std::string& text);
    void Give(int w);
    bool Send(int w, long long run);
    void CheckStalls();
    void Release();
    bool AllLeft() const;

    TSweep& sweep_;
    std::vector<std::string> hosts_;
    std::vector<TWorker> workers_;
    int reissueAfter_;
    double slowest_ = 0;
    bool stopping_ = false;
    std::deque<std::int64_t> lost_;       // runs of workers that are gone, to hand out again
    std::set<std::int64_t> reissued_;     // runs handed out a second time
    TClock::time_point releasedAt_{};
};

bool TLeader::Send(int w, long long run) {
    if (SendRun(run, w)) return true;
    TWorker& k = workers_[std::size_t(w)];
    k.Gone = true;
    sweep_.Report(Rank(w) + " is gone" + (k.Run ? "; its run " + std::to_string(k.Run) + " goes to another" : ""));
    if (k.Run && !sweep_.Done(k.Run)) lost_.push_back(k.Run);
    k.Run = 0;
    return false;
}

void TLeader::Give(int w) {
    TWorker& k = workers_[std::size_t(w)];
    while (!lost_.empty() && sweep_.Done(lost_.front())) lost_.pop_front();
    std::int64_t run = 0;
    if (!lost_.empty() && !stopping_) {
        run = lost_.front();
        lost_.pop_front();
    } else {
        run = sweep_.NextRun();
    }
    if (run == 0) return;  // stays free: a stalled run may come its way
    k.Run = run;
    k.Since = TClock::now();
    if (!Send(w, run)) lost_.push_back(run);
}

void TLeader::OnResult(int w, const std::string& text) {
    TWorker& k = workers_[std::size_t(w)];
    k.Ready = true;
    if (!text.empty()) {
        const TRunResult r = Decode(text);
        if (r.Run == k.Run && BelongsTo(sweep_.Experiment(), r)) {
            slowest_ = std::max(slowest_, std::chrono::duration<double>(TClock::now() - k.Since).count());
            sweep_.Record(r);
        } else {
            sweep_.Report("the result from " + Rank(w) + " is not of its run " + std::to_string(k.Run) +
                          "; the run is handed out again");
            if (k.Run) lost_.push_back(k.Run);
        }
    }
    k.Run = 0;
    if (!k.Released && !Finished()) Give(w);
}

void TLeader::CheckStalls() {
    const auto now = TClock::now();
    const double limit = std::max(kStallFactor * slowest_, double(reissueAfter_));
    for (std::size_t s = 1; s < workers_.size(); ++s) {
        TWorker& stalled = workers_[s];
        if (stalled.Run == 0 || stalled.Gone || reissued_.count(stalled.Run) || sweep_.Done(stalled.Run)) continue;
        const double taken = std::chrono::duration<double>(now - stalled.Since).count();
        if (taken < limit) continue;
        for (std::size_t f = 1; f < workers_.size(); ++f) {
            TWorker& free = workers_[f];
            if (!free.Ready || free.Run != 0 || free.Released || free.Gone) continue;
            reissued_.insert(stalled.Run);
            sweep_.Report("run " + std::to_string(stalled.Run) + " on " + Rank(int(s)) + " has taken " +
                          Seconds(taken) + ", over " + std::to_string(int(kStallFactor)) +
                          " times the slowest finished run (" + Seconds(slowest_) + "); it goes to " + Rank(int(f)) +
                          " as well");
            free.Run = stalled.Run;
            free.Since = now;
            Send(int(f), stalled.Run);
            break;
        }
    }
}

// Every worker still there is told to leave: a free one at once, a busy one after
// dropping its run.
void TLeader::Release() {
    for (std::size_t w = 1; w < workers_.size(); ++w) {
        TWorker& k = workers_[w];
        if (k.Released || k.Left || k.Gone) continue;
        if (k.Run != 0 && !stopping_ && !sweep_.Done(k.Run)) continue;
        k.Released = true;
        Send(int(w), k.Run != 0 ? kStopRun : 0);
        releasedAt_ = TClock::now();
    }
}

bool TLeader::AllLeft() const {
    for (std::size_t w = 1; w < workers_.size(); ++w)
        if (!workers_[w].Left && !workers_[w].Gone) return false;
    return true;
}

void TLeader::Run() {
    while (!AllLeft()) {
        if (gStop.load() && !stopping_) stopping_ = true;
        if (Finished()) {
            Release();
            const double waited = std::chrono::duration<double>(TClock::now() - releasedAt_).count();
            if (releasedAt_ != TClock::time_point{} && waited > kLeaveGraceSeconds) break;
        }
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (!flag) {
            CheckStalls();
            sweep_.ShowProgress();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int w = st.MPI_SOURCE;
        const std::string text = ReceiveText(st);
        if (st.MPI_TAG == kTagBye) workers_[std::size_t(w)].Left = true;
        else OnResult(w, text);
    }
    for (std::size_t w = 1; w < workers_.size(); ++w)
        if (!workers_[w].Left && !workers_[w].Gone)
            sweep_.Report(Rank(int(w)) + " does not answer; the job ends without it");
}

// A worker: one thread takes the leader's messages as they come, the other runs
// what they give, so that the next run starts as soon as the last one is sent.
void Work(const TExperiment& e) {
    std::mutex m;
    std::condition_variable cv;
    std::deque<long long> given;
    std::atomic<bool> stop{false};
    std::thread listen([&] {
        for (;;) {
            long long run = 0;
            MPI_Recv(&run, 1, MPI_LONG_LONG, 0, kTagWork, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (run == kStopRun) stop.store(true);
            std::lock_guard lock(m);
            given.push_back(run);
            cv.notify_one();
            if (run <= 0) return;
        }
    });
    SendText("", 0, kTagResult);
    for (;;) {
        long long run = 0;
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return !given.empty(); });
            run = given.front();
            given.pop_front();
        }
        if (run <= 0) break;
        const auto result = RunOne(e, e.RunAt(run), stop);
        if (!result) continue;  // stopped: the leave is in the queue
        SendText(Encode(*result), 0, kTagResult);
    }
    listen.join();
    SendText("", 0, kTagBye);
}

}  // namespace

bool StartedByMpi() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

int MpiSweepMain(const std::vector<std::string>& args, const TSweepIo& io) {
    int provided = 0;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_MULTIPLE, &provided);
    // A worker that is gone shows as a failed call, where the library goes on.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (size == 1) {
        const int status = SweepMain(args, io);
        MPI_Finalize();
        return status;
    }
    const std::vector<std::string> hosts = Hosts(rank, size);
    // Rank 0 checks everything and tells the others whether to go on, with the
    // experiment's text, so that only rank 0 needs the files.
    TSweep sweep(io);
    std::string text;
    int status = rank == 0 ? sweep.Prepare(args, text) : -1;
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    bool answered = true;
    if (status < 0) {
        long long textSize = (long long)text.size();
        MPI_Bcast(&textSize, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
        text.resize(std::size_t(textSize));
        MPI_Bcast(text.data(), int(textSize), MPI_CHAR, 0, MPI_COMM_WORLD);
        // The saved state the runs start from, if any, goes along.
        std::string start;
        if (rank == 0 && sweep.Experiment().StartBytes) start = *sweep.Experiment().StartBytes;
        long long startSize = (long long)start.size();
        MPI_Bcast(&startSize, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
        start.resize(std::size_t(startSize));
        MPI_Bcast(start.data(), int(startSize), MPI_CHAR, 0, MPI_COMM_WORLD);
        if (rank == 0) {
            TLeader leader(sweep, hosts, sweep.Options().ReissueAfter);
            leader.Run();
            status = sweep.Finish();
            answered = leader.AllAnswered();
        } else {
            Work(ParseExperiment(text, "experiment", startSize > 0 ? &start : nullptr).Experiment);
            status = kExitDone;
        }
    } else if (rank != 0) {
        status = kExitDone;  // rank 0 has said what is wrong; its status is the job's
    }
    // A worker that does not answer would hold the end of the job for ever.
    if (!answered) {
        std::fflush(nullptr);
        MPI_Abort(MPI_COMM_WORLD, status);
    }
    MPI_Finalize();
    return status;
}

}  // namespace orvalis::sweep
