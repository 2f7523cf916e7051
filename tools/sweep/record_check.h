// Whether a run's result read back from outside (a journal, another process) is one
// the experiment can have given: a run of its numbers, rows of that run's
// parameters in the order of their frames, the last one the run's last frame.
#pragma once

#include <map>

#include "tools/sweep/experiment.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep {

bool BelongsTo(const TExperiment& experiment, const TRunResult& run);

// Empty when runs holds every run of the experiment once, each belonging to it;
// else what is wrong.
std::string CheckComplete(const TExperiment& experiment, const std::map<std::int64_t, TRunResult>& runs);

}  // namespace orvalis::sweep
