#!/usr/bin/env bash
# A host's processes lost in the middle of a sweep: the sweep's Slurm step cancelled
# (scancel), and the two ranks on node3 killed (kill -9) under mpirun. Open MPI without
# fault tolerance ends the whole job either way: the leader keeps the journal and prints
# the shell-quoted command to go on, and going on, as a new job, writes the table of one
# machine. Under mpirun --enable-recovery the others finish the table.
. "$(dirname "$0")/lib.sh"
begin

echo "$runs_experiment" >'exp 1.toml'
reference 'exp 1.toml' one.csv || fail "the sweep on the machine's threads"

# The sweep of 'exp 1.toml' into TABLE as a Slurm job of its own on four nodes, through
# srun (which waits for it to end). A rank that crashes leaves its core file in the
# scratch directory, which a failed test keeps.
srun_job() { # name table option...
  local name=$1 table=$2; shift 2
  start "$name" node1 "ulimit -c unlimited; srun --job-name='$name' --nodes=4 --ntasks-per-node=2 --mpi=pmix \
    '$sweep' 'exp 1.toml' --out '$table' $* >'$name.log' 2>&1"
}

# stopped CASE TABLE LOG [said]: the sweep stopped with its journal (and, with said, has
# printed how to go on); going on, as a new job, writes the same table.
stopped() {
  local case=$1 table=$2 log=$3
  check "$case: no table" test ! -e "$table"
  check "$case: the journal is kept" test -s "$table.journal"
  [ -z "${4:-}" ] || check "$case: the resume command, quoted for the shell" \
    has "$log" "To go on: orvalis-sweep 'exp 1.toml' --out $table --resume"
  srun_job "$case-resumed" "$table" --resume
  if within 180 "$started"; then
    check "$case: the resumed job succeeds" test "$status" = 0
    check "$case: the resumed table is the one of the machine" same "$table" one.csv
    check "$case: the resumed job took the journal's runs" has "$case-resumed.log" "runs are in the journal"
  else
    fail "$case: the resumed job did not end within three minutes"
  fi
}

# scancel of the job's step, at once (KILL) and as a time limit or a preemption does it
# (TERM, then KILL after KillWait): killed, rank 0 cannot say a word, but every record it
# wrote is kept; stopped by TERM, it says how to go on.
for signal in KILL TERM; do
  table=cancel-$signal.csv
  srun_job "cancel-$signal" "$table" --reissue-after 5
  job=$started
  if first_record "$table.journal" "$job"; then
    id=$(on node1 "squeue -h -o %i -n cancel-$signal")
    on node1 "scancel --signal=$signal ${id}.0"
    if within 120 "$job"; then
      check "scancel --signal=$signal: the job fails" test "$status" != 0
      stopped "scancel-$signal" "$table" "cancel-$signal.log" "$([ $signal = TERM ] && echo said)"
    else
      fail "scancel --signal=$signal: the job did not end within two minutes"
    fi
  else
    fail "scancel --signal=$signal: the sweep did not record a run ($(tail -n 3 "cancel-$signal.log" 2>/dev/null))"
  fi
done

# kill -9 of node3's ranks: mpirun sees two of its processes die and ends the job.
start killed node1 "$mpirun_all '$sweep' 'exp 1.toml' --out killed.csv --reissue-after 5"
job=$started
if first_record killed.csv.journal "$job" && kill_on node3 orvalis-sweep; then
  if within 120 "$job"; then
    check "kill -9: mpirun fails" test "$status" != 0
    stopped kill-9 killed.csv killed.err said
  else
    fail "kill -9: mpirun did not end within two minutes"
  fi
else
  fail "kill -9: no rank to kill on node3 while the sweep ran"
fi

# kill -9 of node3's ranks under mpirun --enable-recovery, which goes on without them: the
# leader sees them stall (they ran on another machine), hands their runs on, writes the
# table and names them. Open MPI 4.1 then does not end such a job across hosts (see
# docs/cluster.md); the cluster's end takes it down.
start recovery node1 "${mpirun_all/mpirun/mpirun --enable-recovery} '$sweep' 'exp 1.toml' --out recovery.csv --reissue-after 3"
job=$started
if first_record recovery.csv.journal "$job" && kill_on node3 orvalis-sweep; then
  if until_file recovery.csv 180; then
    check "--enable-recovery: the table of the machine" same recovery.csv one.csv
    check "--enable-recovery: node3's ranks are named as stalled" grep -q 'on rank [45] (node3) has taken .* it goes to' recovery.err
    check "--enable-recovery: node3 is named at the end" \
      said recovery.err 'rank [45] (node3) does not answer; the job ends without it' 60
    check "--enable-recovery: the journal is removed" test ! -e recovery.csv.journal
  else
    fail "--enable-recovery: no table within three minutes"
  fi
else
  fail "--enable-recovery: no rank to kill on node3 while the sweep ran"
fi
