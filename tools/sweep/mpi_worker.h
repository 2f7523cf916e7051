// A worker of an MPI sweep (every rank but 0): runs what the leader gives it, in
// the order given, and sends back each run's rows.
#pragma once

#include "tools/sweep/experiment.h"

namespace orvalis::sweep::mpi {

// Until the leader says to leave (or a stop signal comes): then drops the run it
// runs, says goodbye and returns.
void Work(const TExperiment& experiment);

}  // namespace orvalis::sweep::mpi
