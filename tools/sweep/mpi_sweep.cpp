#include "tools/sweep/mpi_sweep.h"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/arithmetic.h"
#include "tools/sweep/mpi_leader.h"
#include "tools/sweep/mpi_link.h"
#include "tools/sweep/mpi_worker.h"

namespace orvalis::sweep {

bool StartedByMpi() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

namespace {

// A text from rank 0 to every rank.
void Broadcast(std::string& text) {
    long long size = (long long)text.size();
    MPI_Bcast(&size, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    text.resize(std::size_t(size));
    MPI_Bcast(text.data(), int(size), MPI_CHAR, 0, MPI_COMM_WORLD);
}

// On rank 0: each rank that computes another arithmetic than rank 0, named; -1 to go
// on, or the exit status where none is left that agrees.
int CheckArithmetics(TSweep& sweep, const std::vector<mpi::TPeer>& peers) {
    int agree = 0;
    const std::string leader = ArithmeticHex(peers[0].Arithmetic);
    for (std::size_t r = 1; r < peers.size(); ++r) {
        if (peers[r].Arithmetic == peers[0].Arithmetic) {
            ++agree;
            continue;
        }
        sweep.Report("rank " + std::to_string(r) + " (" + peers[r].Host + ") computes another arithmetic (fingerprint " +
                     ArithmeticHex(peers[r].Arithmetic) + ", rank 0's " + leader + "): it gets no runs");
    }
    if (agree > 0) return -1;
    sweep.Report("no rank computes rank 0's arithmetic (" + leader + " on " + peers[0].Host +
                 "): nothing is run (see orvalis-batch --arithmetic on each host)");
    return files::kExitOtherArithmetic;
}

// Rank 0's part once the sweep is prepared; the exit status and whether every
// worker has left (else the job must be ended, or it would wait for them for ever).
int Lead(TSweep& sweep, std::vector<mpi::TPeer> peers, bool& answered) {
    mpi::TLeader leader(sweep, std::move(peers), sweep.Options().ReissueAfter);
    leader.Run();
    const int status = sweep.Finish();
    answered = leader.Dismiss();
    return status;
}

}  // namespace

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
    std::vector<mpi::TPeer> peers = mpi::GatherPeers(rank, size);
    // Rank 0 checks everything and tells the others whether to go on, with the
    // experiment's text, so that only rank 0 needs the files.
    TSweep sweep(io);
    std::string text;
    int status = -1;
    if (rank == 0 && provided < MPI_THREAD_MULTIPLE) {
        // A worker takes messages on one thread while it sends results on another.
        sweep.Report("this MPI library does not let threads call it at once (MPI_THREAD_MULTIPLE)");
        status = files::kExitOutputFailed;
    } else if (rank == 0) {
        status = CheckArithmetics(sweep, peers);
        if (status < 0) status = sweep.Prepare(args, text);
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    bool answered = true;
    if (status < 0) {
        Broadcast(text);
        // The saved state the runs start from, if any, goes along.
        std::string start;
        if (rank == 0 && sweep.Experiment().StartBytes) start = *sweep.Experiment().StartBytes;
        Broadcast(start);
        if (rank == 0) {
            status = Lead(sweep, std::move(peers), answered);
        } else {
            mpi::Work(ParseExperiment(text, "experiment", start.empty() ? nullptr : &start).Experiment);
            status = kExitDone;
        }
    } else if (rank != 0) {
        status = kExitDone;  // rank 0 has said what is wrong; its status is the job's
    }
    if (!answered) {
        std::fflush(nullptr);
        MPI_Abort(MPI_COMM_WORLD, status);
    }
    MPI_Finalize();
    return status;
}

}  // namespace orvalis::sweep
