#!/usr/bin/env bash
# The leader's host lost in the middle of a sweep on eight ranks of four hosts: every
# process of node1 (mpirun and ranks 0 and 1, slurmctld too) killed at once. The ranks
# on the other hosts end with it, and the journal, on the directory every host shares,
# lets --resume from node2 write the table of the machine.
. "$(dirname "$0")/lib.sh"
begin

echo "$runs_experiment" >exp.toml
reference exp.toml one.csv || fail "the sweep on the machine's threads"

# gone HOST: whether the ranks on HOST end within a minute.
gone() {
  local i
  for ((i = 0; i < 600; i++)); do [ -z "$("$cluster" pids "$1" orvalis-sweep)" ] && return 0; sleep 0.1; done
  return 1
}

start lost node1 "$mpirun_all '$sweep' exp.toml --out lost.csv --reissue-after 5"
job=$started
if first_record lost.csv.journal "$job"; then
  "$cluster" crash node1
  within 30 "$job" || fail "the command on the lost host did not end"
  # Open MPI's daemons lose mpirun and end their ranks.
  for host in node2 node3 node4; do
    check "$host: its ranks end with the leader's host" gone "$host"
  done
  check "no table" test ! -e lost.csv
  check "the journal is kept" test -s lost.csv.journal
  # From node2, on its own two CPUs: one leader and two workers.
  start resumed node2 "mpirun --oversubscribe -np 3 '$sweep' exp.toml --out lost.csv --resume"
  if within 180 "$started"; then
    check "the resumed sweep succeeds" test "$status" = 0
    check "the resumed table is the one of the machine" same lost.csv one.csv
    check "the resumed sweep took the journal's runs" has resumed.err "runs are in the journal"
  else
    fail "the resumed sweep did not end within three minutes"
  fi
else
  fail "the sweep did not record a run"
fi
