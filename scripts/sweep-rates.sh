#!/usr/bin/env bash
# Throughput of orvalis-sweep on one and on two threads, in the same run: an
# experiment of RUNS runs of FRAMES frames each (markets moving, the default
# picture), timed with --jobs 1 and --jobs 2, best of ROUNDS rounds each. Prints
# frames per second of both and their ratio, and fails if two threads give less
# than 1.8 times the frames of one. The two tables must be the same bytes.
#
#   scripts/sweep-rates.sh        RUNS=8 FRAMES=2000 ROUNDS=3 by default
#
# It builds the release preset (build/release). Run it on an otherwise idle
# machine with at least two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-8}
frames=${FRAMES:-2000}
rounds=${ROUNDS:-3}
dir=build/release
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target orvalis-sweep > /dev/null
sweep=$dir/tools/sweep/orvalis-sweep

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/rates.toml" <<TOML
frames = $frames
[parameters]
move = true
seed = { first = 1, last = $runs }
TOML

# Seconds of the fastest of the rounds with N jobs.
best() {
  local jobs=$1 best=
  for _ in $(seq "$rounds"); do
    rm -f "$work/jobs$jobs.csv"
    local start end
    start=$(date +%s.%N)
    "$sweep" "$work/rates.toml" --out "$work/jobs$jobs.csv" --jobs "$jobs"
    end=$(date +%s.%N)
    best=$(awk -v b="$best" -v s="$start" -v e="$end" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

one=$(best 1)
two=$(best 2)
cmp -s "$work/jobs1.csv" "$work/jobs2.csv" || { echo "the tables of --jobs 1 and --jobs 2 differ" >&2; exit 1; }
awk -v one="$one" -v two="$two" -v f=$((runs * frames)) -v runs="$runs" -v frames="$frames" 'BEGIN {
  printf "orvalis-sweep, %d runs of %d frames (markets moving, 770 x 450)\n", runs, frames
  printf "  --jobs 1: %.2f s, %.0f frames per second\n", one, f / one
  printf "  --jobs 2: %.2f s, %.0f frames per second\n", two, f / two
  printf "  ratio: %.2f (target at least 1.8)\n", one / two
  exit (one / two >= 1.8) ? 0 : 1
}'
