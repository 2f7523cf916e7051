#include "tools/sweep/mpi_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <new>
#include <thread>

#include "tools/sweep/mpi_link.h"
#include "tools/sweep/sweep.h"

namespace orvalis::sweep::mpi {

namespace {

// What the two threads of a worker share: the runs given and not begun, and
// whether to leave. One thread takes the leader's messages as they come, looking
// for them more often when the queue runs dry; the other runs what it is given.
struct TQueue {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<long long> Runs;
    bool Leave = false;
    bool Hungry = false;         // the queue has run dry: look for messages soon
    std::atomic<bool> Stop{false};  // drop the run under way
};

void Listen(TQueue& q) {
    TPause pause;
    for (;;) {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(0, kTagWork, MPI_COMM_WORLD, &flag, &st);
        long long run = 0;
        if (flag) MPI_Recv(&run, 1, MPI_LONG_LONG, 0, kTagWork, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        std::unique_lock lock(q.Mutex);
        if ((flag && run == kLeave) || gStop.load()) {
            q.Leave = true;
            q.Stop.store(true);
            q.Changed.notify_all();
            return;
        }
        if (flag) {
            q.Runs.push_back(run);
            q.Changed.notify_all();
            pause.Reset();
            continue;
        }
        if (q.Hungry) pause.Reset();
        q.Hungry = false;
        q.Changed.wait_for(lock, pause.Next(), [&] { return q.Hungry; });
    }
}

}  // namespace

void Work(const TExperiment& e) {
    TQueue q;
    std::thread listen(Listen, std::ref(q));
    for (;;) {
        long long run = 0;
        {
            std::unique_lock lock(q.Mutex);
            if (q.Runs.empty()) {
                q.Hungry = true;
                q.Changed.notify_all();
            }
            q.Changed.wait(lock, [&] { return q.Leave || !q.Runs.empty(); });
            if (q.Leave) break;
            run = q.Runs.front();
            q.Runs.pop_front();
            if (q.Runs.empty()) {
                q.Hungry = true;
                q.Changed.notify_all();
            }
        }
        std::optional<TRunResult> result;
        try {
            result = RunOne(e, e.RunAt(run), q.Stop);
        } catch (const std::bad_alloc&) {
            // This process leaves; the leader hands its runs to the others.
            std::fprintf(stderr, "orvalis-sweep: run %lld cannot get the memory its world needs on this worker; "
                                 "it leaves the sweep\n", run);
            gStop.store(true);
            break;
        }
        if (!result) break;  // told to leave
        SendText(Encode(*result), 0, kTagResult);
    }
    listen.join();
    SendText("", 0, kTagBye);
}

}  // namespace orvalis::sweep::mpi
