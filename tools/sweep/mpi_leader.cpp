#include "tools/sweep/mpi_leader.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/sweep/record_check.h"

namespace orvalis::sweep::mpi {

namespace {

// Runs outstanding at a worker: the one it runs and the next, which it starts as
// soon as it sends the first.
constexpr std::size_t kAhead = 2;
// A run outstanding this many times longer than the slowest finished one (and at
// least --reissue-after) is handed to a free worker as well.
constexpr double kStallFactor = 4;
// How often the leader looks for overdue runs and ended processes.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// How long the leader waits at the end for workers to say they leave.
constexpr auto kLeaveGrace = std::chrono::seconds(3);

double Since(TClock::time_point t) { return std::chrono::duration<double>(TClock::now() - t).count(); }

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.2f s" : "%.0f s", s);
    return buf;
}

std::string RunList(const std::vector<std::int64_t>& runs) {
    std::string list = runs.size() == 1 ? "run " : "runs ";
    for (std::size_t i = 0; i < runs.size(); ++i) list += (i ? ", " : "") + std::to_string(runs[i]);
    return list;
}

}  // namespace

TLeader::TLeader(TSweep& sweep, std::vector<TPeer> peers, int reissueAfter)
    : sweep_(sweep), peers_(std::move(peers)), workers_(peers_.size()), reissueAfter_(reissueAfter) {
    for (std::size_t w = 1; w < workers_.size(); ++w)
        workers_[w].OtherArithmetic = peers_[w].Arithmetic != peers_[0].Arithmetic;
}

std::string TLeader::Rank(int w) const {
    return "rank " + std::to_string(w) + " (" + peers_[std::size_t(w)].Host + ")";
}

bool TLeader::Healthy(int w) const {
    const TWorker& k = workers_[std::size_t(w)];
    return !k.Stalled && !k.Left && !k.Gone && !k.OtherArithmetic;
}

bool TLeader::Finished() const { return stopping_ || gStop.load() || sweep_.Complete(); }

void TLeader::Run() {
    GiveAll();
    TPause pause;
    while (!Finished()) {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        Watch();
        if (flag) {
            Take(st);
            pause.Reset();
        } else {
            std::this_thread::sleep_for(pause.Next());
        }
    }
    // A launcher that ends the job has most often lost one of its processes: say which.
    if (gStop.load()) CheckEnded();
}

void TLeader::Take(const MPI_Status& probed) {
    const int w = probed.MPI_SOURCE;
    const std::string text = ReceiveText(probed);
    if (w <= 0 || std::size_t(w) >= workers_.size()) return;
    TWorker& k = workers_[std::size_t(w)];
    if (probed.MPI_TAG == kTagResult) {
        OnResult(w, text);
    } else if (probed.MPI_TAG == kTagBye && !k.Left) {
        k.Left = true;
        if (!k.Runs.empty()) Lose(w, "has left");
    }
}

void TLeader::OnResult(int w, const std::string& text) {
    TWorker& k = workers_[std::size_t(w)];
    k.Stalled = false;  // it answers again
    const TRunResult r = Decode(text);
    const auto given = std::find(k.Runs.begin(), k.Runs.end(), r.Run);
    if (r.Run == 0 || given == k.Runs.end() || !BelongsTo(sweep_.Experiment(), r)) {
        // Whatever it sent, the run it was running goes to another.
        if (!k.Runs.empty()) {
            sweep_.Report("the result from " + Rank(w) + " is not of a run given to it; its run " +
                          std::to_string(k.Runs.front()) + " is handed out again");
            pending_.push_front(k.Runs.front());
            k.Runs.pop_front();
        }
    } else {
        if (given == k.Runs.begin()) slowest_ = std::max(slowest_, Since(k.HeadSince));
        k.Runs.erase(given);
        if (!sweep_.Done(r.Run)) {
            sweep_.Record(r);
        } else if (!sweep_.SameAsRecorded(r)) {
            sweep_.Report("run " + std::to_string(r.Run) + " from " + Rank(w) +
                          " differs from the copy recorded first; the first is kept");
        }
    }
    k.HeadSince = TClock::now();
    Give(w);
}

void TLeader::Give(int w) {
    TWorker& k = workers_[std::size_t(w)];
    while (Healthy(w) && k.Runs.size() < kAhead && !Finished()) {
        const std::int64_t run = NextToGive();
        if (run == 0) return;
        if (k.Runs.empty()) k.HeadSince = TClock::now();
        k.Runs.push_back(run);
        if (!SendRun(run, w)) {
            k.Gone = true;
            Lose(w, "cannot be reached");
        }
    }
}

void TLeader::GiveAll() {
    for (std::size_t w = 1; w < workers_.size(); ++w) Give(int(w));
}

std::int64_t TLeader::NextToGive() {
    const auto held = [&](std::int64_t run) {
        for (std::size_t o = 1; o < workers_.size(); ++o)
            if (Healthy(int(o)) && std::count(workers_[o].Runs.begin(), workers_[o].Runs.end(), run)) return true;
        return false;
    };
    while (!pending_.empty()) {
        const std::int64_t run = pending_.front();
        pending_.pop_front();
        if (!sweep_.Done(run) && !held(run)) return run;
    }
    return sweep_.NextRun();
}

int TLeader::FreestWorker() const {
    int best = 0;
    for (std::size_t w = 1; w < workers_.size(); ++w) {
        const std::size_t held = workers_[w].Runs.size();
        if (Healthy(int(w)) && held < kAhead && (best == 0 || held < workers_[std::size_t(best)].Runs.size()))
            best = int(w);
    }
    return best;
}

void TLeader::Watch() {
    sweep_.ShowProgress();
    if (TClock::now() - checkedAt_ < kWatchInterval) return;
    checkedAt_ = TClock::now();
    CheckEnded();
    CheckStalls();
}

void TLeader::CheckStalls() {
    const double limit = std::max(kStallFactor * slowest_, double(reissueAfter_));
    for (std::size_t s = 1; s < workers_.size(); ++s) {
        TWorker& k = workers_[s];
        if (!Healthy(int(s)) || k.Runs.empty()) continue;
        const double taken = Since(k.HeadSince);
        if (taken < limit) continue;
        // It gets no more until it answers; what it holds goes to the others, its
        // overdue run first.
        k.Stalled = true;
        const std::int64_t late = k.Runs.front();
        pending_.insert(pending_.begin(), k.Runs.begin(), k.Runs.end());
        if (sweep_.Done(late)) continue;  // only a copy is late
        const int to = FreestWorker();
        sweep_.Report("run " + std::to_string(late) + " on " + Rank(int(s)) + " has taken " + Seconds(taken) +
                      ", over " + std::to_string(int(kStallFactor)) + " times the slowest finished run (" +
                      Seconds(slowest_) + ") and --reissue-after " + std::to_string(reissueAfter_) + " s; it goes to " +
                      (to ? Rank(to) + " as well" : std::string("the next worker that is free")));
        if (to) Give(to);
    }
    GiveAll();
}

void TLeader::CheckEnded() {
    for (std::size_t w = 1; w < workers_.size(); ++w) {
        TWorker& k = workers_[w];
        if (k.Gone || k.Left || !HasEnded(peers_[w], peers_[0])) continue;
        k.Gone = true;
        Lose(int(w), "is gone (its process " + std::to_string(peers_[w].Pid) + " has ended)");
    }
}

void TLeader::Lose(int w, const std::string& why) {
    TWorker& k = workers_[std::size_t(w)];
    std::vector<std::int64_t> runs;
    for (const std::int64_t run : k.Runs)
        if (!sweep_.Done(run)) runs.push_back(run);
    k.Runs.clear();
    pending_.insert(pending_.begin(), runs.begin(), runs.end());
    bool others = false;
    for (std::size_t o = 1; o < workers_.size(); ++o)
        others = others || (!workers_[o].Gone && !workers_[o].Left && !workers_[o].OtherArithmetic);
    const bool going = others && !Finished();
    sweep_.Report(Rank(w) + " " + why + (runs.empty() || !going ? "" : "; its " + RunList(runs) + " go to the others"));
    if (!others && !Finished()) {
        sweep_.Report("no worker is left");
        stopping_ = true;
    }
    if (going) GiveAll();
}

bool TLeader::Dismiss() {
    // Sent without waiting for it to arrive: a send to a worker whose host is lost or
    // cut off never completes (the library waits for a connection that does not come),
    // and the workers that do answer are told all the same.
    static const long long leave = kLeave;
    for (std::size_t w = 1; w < workers_.size(); ++w) {
        if (workers_[w].Gone || workers_[w].Left) continue;
        MPI_Request sent;
        if (MPI_Isend(&leave, 1, MPI_LONG_LONG, int(w), kTagWork, MPI_COMM_WORLD, &sent) != MPI_SUCCESS)
            workers_[w].Gone = true;
        else
            MPI_Request_free(&sent);
    }
    const auto until = TClock::now() + kLeaveGrace;
    const auto answered = [&] {
        for (std::size_t w = 1; w < workers_.size(); ++w)
            if (!workers_[w].Left && !workers_[w].Gone) return false;
        return true;
    };
    TPause pause;
    while (!answered() && TClock::now() < until) {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (!flag) {
            CheckEnded();
            std::this_thread::sleep_for(pause.Next());
            continue;
        }
        const std::string text = ReceiveText(st);  // a late copy of a run, or the goodbye
        if (st.MPI_TAG == kTagBye && st.MPI_SOURCE > 0 && std::size_t(st.MPI_SOURCE) < workers_.size())
            workers_[std::size_t(st.MPI_SOURCE)].Left = true;
        pause.Reset();
    }
    // A worker that is gone or does not answer would hold the job's end for ever
    // (MPI_Finalize can wait on a process that has ended, too).
    bool all = true;
    for (std::size_t w = 1; w < workers_.size(); ++w) {
        if (workers_[w].Left) continue;
        all = false;
        if (workers_[w].Gone) continue;
        sweep_.Report(Rank(int(w)) + " does not answer; the job ends without it");
    }
    return all;
}

}  // namespace orvalis::sweep::mpi
