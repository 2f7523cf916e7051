#!/usr/bin/env bash
# Runs per second of orvalis-sweep on the cluster of scripts/cluster.sh (root), on 1, 2
# and 4 hosts of two ranks each, against --jobs on as many threads of the same machine:
# runs of 2,000 frames, the best of a few rounds, threads and ranks in turn so that both
# see the same load. Every table is checked against the first.
#
#   scripts/cluster-rates.sh [RUNS [ROUNDS]]    (defaults: 256 runs, 3 rounds)
#
# The MPI figures include the start of mpirun and its daemons on every host (the time of
# `mpirun hostname` is said first); a fourth column gives rank 0, which only leads, a rank
# of its own beside the workers.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
sweep=${ORVALIS_SWEEP:-$repo/build/release/tools/sweep/orvalis-sweep}
runs=${1:-256} rounds=${2:-3}
work=$(mktemp -d "$repo/build/cluster-rates.XXXXXX")
trap '"$repo/scripts/cluster.sh" down; rm -rf "$work"' EXIT
scripts/cluster.sh up >/dev/null
cd "$work"
printf 'frames = 2000\n[parameters]\nmove = true\nseed = { first = 1, last = %d }\n' "$runs" >exp.toml
"$sweep" exp.toml --out reference.csv --jobs 2 >/dev/null 2>&1

now() { date +%s.%N; }
rate() { awk -v n="$runs" -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", n / (e - s) }'; }
best() { printf '%s\n' "$@" | sort -g | tail -n 1; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $runs runs of 2000 frames"
for hosts in 1 4; do
  list=$(for ((h = 1; h <= hosts; h++)); do printf 'node%d:2,' "$h"; done)
  s=$(now); "$repo/scripts/cluster.sh" on node1 "mpirun --host ${list%,} -np $((2 * hosts)) true"; e=$(now)
  echo "mpirun's start and end on $hosts hosts: $(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f s", e - s }')"
done
printf '%-6s %-6s %-14s %-14s %-14s %-14s %s\n' hosts ranks "threads run/s" "MPI run/s" "MPI / threads" "MPI +leader" "MPI+l / threads"
for hosts in 1 2 4; do
  ranks=$((2 * hosts))
  list=$(for ((h = 1; h <= hosts; h++)); do printf 'node%d:2,' "$h"; done)
  leaders=node1:3,${list#node1:2,}
  leaders=${leaders%,}
  threads=() mpi=() lead=()
  for ((r = 0; r < rounds; r++)); do
    rm -f t.csv m.csv l.csv
    s=$(now); "$sweep" exp.toml --out t.csv --jobs "$ranks" >/dev/null 2>&1; e=$(now)
    threads+=("$(rate "$s" "$e")")
    s=$(now)
    "$repo/scripts/cluster.sh" on node1 "mpirun --host ${list%,} -np $ranks '$sweep' exp.toml --out m.csv" >/dev/null 2>&1
    e=$(now)
    mpi+=("$(rate "$s" "$e")")
    s=$(now)
    "$repo/scripts/cluster.sh" on node1 "mpirun --host $leaders -np $((ranks + 1)) '$sweep' exp.toml --out l.csv" \
      >/dev/null 2>&1
    e=$(now)
    lead+=("$(rate "$s" "$e")")
    for t in t m l; do cmp -s "$t.csv" reference.csv || { echo "tables differ at $hosts hosts ($t)" >&2; exit 1; }; done
  done
  t=$(best "${threads[@]}") m=$(best "${mpi[@]}") l=$(best "${lead[@]}")
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  printf '%-6s %-6s %-14s %-14s %-14s %-14s %s\n' "$hosts" "$ranks" "$t" "$m" "$(ratio "$m" "$t")" "$l" "$(ratio "$l" "$t")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
