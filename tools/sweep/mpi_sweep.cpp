#include "tools/sweep/mpi_sweep.h"

#include <mpi.h>

#include <cstdlib>
#include <thread>

namespace orvalis::sweep {

namespace {

// Message tags.
constexpr int kTagResult = 1;  // worker to leader: a finished run, or empty when ready
constexpr int kTagWork = 2;    // leader to worker: the run to do, 0 for none
constexpr int kTagStop = 3;    // leader to worker: drop the run and stop
constexpr int kTagBye = 4;     // worker to leader: leaving

void SendText(const std::string& s, int to, int tag) {
    MPI_Send(s.data(), int(s.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

std::string ReceiveText(const MPI_Status& probed) {
    int size = 0;
    MPI_Get_count(&probed, MPI_CHAR, &size);
    std::string s(std::size_t(size), '\0');
    MPI_Recv(s.data(), size, MPI_CHAR, probed.MPI_SOURCE, probed.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return s;
}

void SendRun(std::int64_t run, int to, int tag) {
    long long r = run;
    MPI_Send(&r, 1, MPI_LONG_LONG, to, tag, MPI_COMM_WORLD);
}

std::string Encode(const TRunResult& r) {
    return std::to_string(r.Run) + " " + std::to_string(r.Frames) + "\n" + r.Rows;
}

TRunResult Decode(const std::string& s) {
    TRunResult r;
    const auto eol = s.find('\n');
    std::sscanf(s.c_str(), "%lld %lld", reinterpret_cast<long long*>(&r.Run), reinterpret_cast<long long*>(&r.Frames));
    r.Rows = s.substr(eol + 1);
    return r;
}

// The leader: hands out runs until none are left, then collects every worker's leave.
void Lead(TSweep& sweep, int size) {
    std::vector<bool> busy(std::size_t(size), false), stopSent(std::size_t(size), false);
    int active = size - 1;
    bool stopping = false;
    while (active > 0) {
        if (gStop.load() && !stopping) {
            stopping = true;
            for (int w = 1; w < size; ++w)
                if (busy[std::size_t(w)]) SendRun(0, w, kTagStop), stopSent[std::size_t(w)] = true;
        }
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (!flag) {
            sweep.ShowProgress();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const int w = st.MPI_SOURCE;
        const std::string text = ReceiveText(st);
        if (st.MPI_TAG == kTagBye) {
            --active;
            continue;
        }
        busy[std::size_t(w)] = false;
        if (!text.empty()) sweep.Record(Decode(text));
        if (stopSent[std::size_t(w)]) continue;  // it leaves on the stop it has been sent
        const std::int64_t run = sweep.NextRun();
        SendRun(run, w, kTagWork);
        busy[std::size_t(w)] = run != 0;
    }
}

// A worker: asks for a run, runs it, sends it back, until told there is no more.
void Work(const TExperiment& e) {
    SendText("", 0, kTagResult);
    std::atomic<bool> stop{false};
    while (true) {
        long long run = 0;
        MPI_Status st;
        MPI_Recv(&run, 1, MPI_LONG_LONG, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &st);
        if (st.MPI_TAG == kTagStop || run == 0) break;
        // The leader's stop reaches the run through a thread that waits for it.
        std::thread watch([&] {
            while (!stop.load()) {
                int flag = 0;
                MPI_Status s;
                MPI_Iprobe(0, kTagStop, MPI_COMM_WORLD, &flag, &s);
                if (flag) {
                    long long ignored;
                    MPI_Recv(&ignored, 1, MPI_LONG_LONG, 0, kTagStop, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                    stop.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto result = RunOne(e, e.RunAt(run), stop);
        const bool stopped = stop.exchange(true);
        watch.join();
        if (stopped || !result) break;
        stop.store(false);
        SendText(Encode(*result), 0, kTagResult);
    }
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
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (size == 1) {
        const int status = SweepMain(args, io);
        MPI_Finalize();
        return status;
    }
    // Rank 0 checks everything and tells the others whether to go on, with the
    // experiment's text, so that only rank 0 needs the files.
    TSweep sweep(io);
    std::string text;
    int status = rank == 0 ? sweep.Prepare(args, text) : -1;
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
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
            Lead(sweep, size);
            status = sweep.Finish();
        } else {
            Work(ParseExperiment(text, "experiment", startSize > 0 ? &start : nullptr).Experiment);
            status = kExitDone;
        }
    } else if (rank != 0) {
        status = kExitDone;  // rank 0 has said what is wrong; its status is the job's
    }
    MPI_Finalize();
    return status;
}

}  // namespace orvalis::sweep
