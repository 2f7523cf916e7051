// What the leader (rank 0) and the workers of an MPI sweep send each other, and the
// means they share: the messages and their tags, a run's result as text, a waiting
// pause that grows while nothing comes, and each rank's process as the leader sees it.
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sweep/runner.h"

namespace orvalis::sweep::mpi {

using TClock = std::chrono::steady_clock;

// Message tags.
constexpr int kTagResult = 1;  // worker to leader: a finished run
constexpr int kTagWork = 2;    // leader to worker: a run to do, or kLeave
constexpr int kTagBye = 4;     // worker to leader: leaving
// The run number that tells a worker to drop what it runs and leave.
constexpr long long kLeave = -1;

bool SendText(const std::string& s, int to, int tag);
// The message that probed found.
std::string ReceiveText(const MPI_Status& probed);
bool SendRun(long long run, int to);

std::string Encode(const TRunResult& r);
// Run 0 when the text is not a result.
TRunResult Decode(const std::string& s);

// How long to wait before looking for a message again: short after one came, then
// twice as long each time up to a few milliseconds, so that a process that waits
// neither spins nor answers late.
class TPause {
public:
    void Reset() { wait_ = kShortest; }
    std::chrono::microseconds Next();

private:
    static constexpr std::chrono::microseconds kShortest{20}, kLongest{2000};
    std::chrono::microseconds wait_ = kShortest;
};

// A rank's process: its host and, where it runs under the same kernel as the
// leader, its process id, by which the leader can tell that it has ended; and the
// fingerprint of the arithmetic it computes (platform/arithmetic.h).
struct TPeer {
    std::string Host;
    long Pid = 0;
    std::string Kernel;  // the boot and process namespace it runs in
    std::uint64_t Arithmetic = 0;
};

// Every rank's process, on rank 0 (called by every rank).
std::vector<TPeer> GatherPeers(int rank, int size);

// Whether the process of peer has ended, as far as the leader (on local) can tell:
// false when it runs elsewhere.
bool HasEnded(const TPeer& peer, const TPeer& local);

}  // namespace orvalis::sweep::mpi
