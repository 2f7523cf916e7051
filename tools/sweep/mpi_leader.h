// The leader of an MPI sweep (rank 0): keeps each worker one run ahead, so that a
// worker starts its next run as soon as it sends the last; hands a run outstanding
// far longer than any finished one, and the runs of a worker that is gone, to the
// others, the first result of a run kept; at the end lets every worker go.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/sweep/mpi_link.h"
#include "tools/sweep/sweep.h"

namespace orvalis::sweep::mpi {

class TLeader {
public:
    TLeader(TSweep& sweep, std::vector<TPeer> peers, int reissueAfter);
    // Hands out the runs until every one is recorded or the sweep stops.
    void Run();
    // Tells every worker to leave and waits a little for them. Whether all left; the
    // ones that do not answer are named (the ones that are gone have been).
    bool Dismiss();

private:
    struct TWorker {
        std::deque<std::int64_t> Runs;  // given and not answered, in the order given
        TClock::time_point HeadSince;   // when it began the first of them
        bool Stalled = false;           // its first run is overdue: it gets no more
        bool Left = false, Gone = false;
        bool OtherArithmetic = false;   // computes another arithmetic than rank 0: gets no runs
    };

    std::string Rank(int w) const;
    bool Healthy(int w) const;
    bool Finished() const;
    void Take(const MPI_Status& probed);
    void OnResult(int w, const std::string& text);
    void Give(int w);
    std::int64_t NextToGive();  // a run to hand out again first, else a new one; 0 if none
    int FreestWorker() const;
    void Watch();
    void CheckStalls();
    void CheckEnded();
    void Lose(int w, const std::string& why);
    void GiveAll();

    TSweep& sweep_;
    std::vector<TPeer> peers_;
    std::vector<TWorker> workers_;  // by rank; rank 0 is the leader
    int reissueAfter_;  // seconds
    double slowest_ = 0;                // seconds of the slowest finished run
    bool stopping_ = false;
    std::deque<std::int64_t> pending_;  // runs to hand out again before new ones
    TClock::time_point checkedAt_{};
};

}  // namespace orvalis::sweep::mpi
