#!/bin/bash
#SBATCH --job-name=orvalis-sweep
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=2
#SBATCH --time=00:10:00
# The example experiment on eight ranks of four nodes, twice: each rank started by
# Slurm (srun, through PMIx), and by Open MPI's mpirun inside the allocation. The
# tables and their journals lie in the job's directory, which every node sees.
#
#   sbatch sweep.sbatch EXPERIMENT
set -euo pipefail
sweep=${ORVALIS_SWEEP:-orvalis-sweep}
experiment=${1:?usage: sbatch sweep.sbatch EXPERIMENT}

echo "job $SLURM_JOB_ID on nodes $SLURM_JOB_NODELIST"
srun --mpi=pmix "$sweep" "$experiment" --out srun.csv
mpirun "$sweep" "$experiment" --out mpirun.csv
