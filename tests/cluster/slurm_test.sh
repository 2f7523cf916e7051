#!/usr/bin/env bash
# A Slurm job on four nodes of two CPUs: the example experiment on eight ranks, started
# by srun and by mpirun inside the allocation, gives the table of one thread byte for byte.
. "$(dirname "$0")/lib.sh"
begin

cp "$repo/examples/returns-to-scale.toml" exp.toml
"$sweep" exp.toml --out one.csv --jobs 1 >/dev/null 2>&1 || fail "the sweep on one thread"
start job node1 "ORVALIS_SWEEP='$sweep' sbatch --wait --output=job.log '$repo/tests/cluster/sweep.sbatch' exp.toml"
if within 240 "$started"; then
  check "sbatch --wait ends with the job's success" test "$status" = 0
  check "the job ran on all four nodes" grep -q 'nodes node\[1-4\]' job.log
  for t in srun mpirun; do
    check "$t: the table of one thread" same "$t.csv" one.csv
    check "$t: its journal is removed" test ! -e "$t.csv.journal"
  done
else
  fail "the job did not end within four minutes"
fi
cat job.log 2>/dev/null | tail -n 5
