// A sweep spread over the processes of an MPI job: rank 0 leads it as on one machine
// and hands out the runs to the other ranks, each a run ahead (tools/sweep/mpi_leader.h);
// the others run what they are given and send back the rows.
#pragma once

#include <string>
#include <vector>

#include "tools/sweep/sweep.h"

namespace orvalis::sweep {

// Whether this process was started by an MPI launcher (mpirun, mpiexec, srun).
bool StartedByMpi();

// The whole program as one process of an MPI job; its exit status.
int MpiSweepMain(const std::vector<std::string>& args, const TSweepIo& io);

}  // namespace orvalis::sweep
