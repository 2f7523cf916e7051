// One run of an experiment: the world set up from the run's parameters and seed and
// run frame after frame as orvalis-batch runs it, measured at the experiment's frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "steer/metrics.h"
#include "tools/sweep/experiment.h"

namespace orvalis::sweep {

// A measured frame of a run and its metrics.
struct TMeasuredFrame {
    std::int64_t Frame = 0;
    TMetrics Metrics;
};

struct TRunResult {
    std::int64_t Run = 0;
    std::int64_t Frames = 0;  // frames run, fewer than the experiment's if the run stopped early
    std::string Rows;         // the run's lines of the results table
    // The same lines as numbers, one per line of Rows; RunOne fills both, a run read
    // back from a journal or another process has only its Rows.
    std::vector<TMeasuredFrame> Measured{};
};

// The header line of the results table; a design's table has the point column.
std::string TableHeader(bool point = false);

// The run; nothing when stop was raised before it ended. framesDone, where given,
// counts each frame as it is run (the frames a repeated state stands for at once),
// up to the result's Frames.
std::optional<TRunResult> RunOne(const TExperiment& experiment, const TRunPoint& point,
                                 const std::atomic<bool>& stop, std::atomic<std::int64_t>* framesDone = nullptr);

// "run,prod_kost,...,seed" of a run, as the table starts its lines ("run,point,..."
// in a design's table).
std::string RunFields(const TRunPoint& point);

}  // namespace orvalis::sweep
