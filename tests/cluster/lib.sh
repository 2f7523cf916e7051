# What the cluster tests share: the cluster of scripts/cluster.sh brought up for one test
# and taken down after it, a scratch directory that every host sees, the sweeps they run
# and the checks they make. Every wait is bounded; a test that finds a fault goes on with
# its other cases and ends with status 1, one that cannot run here ends with 77 (skipped).
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cluster="$repo/scripts/cluster.sh"
sweep=${ORVALIS_SWEEP:?the orvalis-sweep to test}
failures=0

# Forty runs of a second and a half or so (here, with the frame as fast as it is now):
# long enough for a signal, a kill or a cut to land in the middle of the sweep.
runs_experiment='frames = 600000
[parameters]
move = true
fahrt-kost = 1
skalen = 120
width = 200
height = 150
seed = { first = 0, last = 39 }'

skip() { echo "skipped: $*"; exit 77; }
ok() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# check WHAT COMMAND...: COMMAND's success, said under WHAT.
check() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }
same() { cmp -s "$1" "$2"; }
has() { grep -qF -- "$2" "$1"; }

on() { "$cluster" on "$@"; }

# The cluster and a scratch directory under the build tree (the hosts' /tmp are their own).
begin() {
  [ -z "${ORVALIS_CLUSTER_SKIP:-}" ] || skip "$ORVALIS_CLUSTER_SKIP"
  local reason
  reason=$("$cluster" check) || skip "$reason"
  work=$(mktemp -d "${ORVALIS_CLUSTER_WORK:?}/run.XXXXXX")
  trap finish EXIT
  "$cluster" up >"$work/up.log" 2>&1 || { cat "$work/up.log"; exit 1; }
  cd "$work" || exit 1
}

# The cluster taken down, and nothing of it left on the machine.
finish() {
  cd "$repo" || true
  "$cluster" down
  if ip netns list | grep -q '^orv-'; then fail "namespaces left behind: $(ip netns list | tr '\n' ' ')"; fi
  local left
  # Ended ones that the machine's init has not yet reaped (zombies) are not counted.
  left=$(ps -eo pid=,stat=,comm= | awk '$2 !~ /^Z/ && $3 ~ /^(slurmctld|slurmd|slurmstepd|munged)$/ {print $1}' | tr '\n' ' ')
  [ -z "$left" ] || fail "processes left behind: $left"
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; echo "passed"; else echo "$failures checks failed (files in $work)"; fi
  trap - EXIT
  [ "$failures" -eq 0 ] || exit 1
}

# The table of an experiment on the machine's threads, the one every cluster must give.
reference() { "$sweep" "$1" --out "$2" --jobs 2 >/dev/null 2>&1; }

# start NAME HOST COMMAND: COMMAND on HOST in the background, its output in NAME.out and
# NAME.err; its process id in $started.
start() {
  local name=$1 host=$2; shift 2
  on "$host" "$*" >"$name.out" 2>"$name.err" </dev/null &
  started=$!
}

# within SECONDS PID: whether PID ends in that time (polled every tenth of a second); its
# status in $status.
within() {
  local i
  status=
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$2" 2>/dev/null; then
      wait "$2" 2>/dev/null
      status=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# first_record JOURNAL PID: waits (at most two minutes) for the first run in the journal,
# or for PID to end.
first_record() {
  local i
  for ((i = 0; i < 1200; i++)); do
    grep -qa '^run ' "$1" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# until_file FILE SECONDS: waits for FILE to be there.
until_file() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# said FILE PATTERN SECONDS: waits for a line matching PATTERN (grep) in FILE.
said() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# Kills the processes named NAME on HOST, say how many.
kill_on() {
  local pids; pids=$("$cluster" pids "$1" "$2")
  [ -n "$pids" ] || return 1
  # shellcheck disable=SC2086
  kill -KILL $pids
  echo "killed $(echo $pids | wc -w) processes '$2' on $1"
}

# A fresh cluster after a case that left one in a bad state.
again() { "$cluster" up >"$work/up.log" 2>&1 || { cat "$work/up.log"; exit 1; }; }

# A sweep on eight ranks, two on each host: mpirun on node1 starts its daemons on the
# others through `cluster.sh on`.
mpirun_all='mpirun --host node1:2,node2:2,node3:2,node4:2 -np 8'
