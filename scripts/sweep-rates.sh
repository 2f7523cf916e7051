#!/usr/bin/env bash
# Throughput of orvalis-sweep on one and on two threads, in the same run: an
# experiment of RUNS runs of FRAMES frames each (markets moving, the default
# picture), timed with --jobs 1 and --jobs 2, best of ROUNDS rounds each. Prints
# frames per second of both and their ratio, and fails if two threads give less
# than 1.8 times the frames of one. The two tables must be the same bytes.
#
#   scripts/sweep-rates.sh        RUNS=8 FRAMES=2000 ROUNDS=3 by default
#   SHORT=10000 scripts/sweep-rates.sh   also 10,000 one-frame runs on 1 and 4 threads
#   MPI="1 2 4 8" scripts/sweep-rates.sh also the experiment on 1, 2, 4 and 8 threads and
#                                        MPI workers, with each one's efficiency
#
# It builds the release preset (build/release); SWEEP=path times another build.
# Run it on an otherwise idle machine with at least two cores (MPI: one more than
# the most workers asked for).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-8}
frames=${FRAMES:-2000}
rounds=${ROUNDS:-3}
dir=build/release
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target orvalis-sweep > /dev/null
sweep=${SWEEP:-$dir/tools/sweep/orvalis-sweep}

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

# Many short runs: the journal's syncs, not the frames, set the pace unless they
# are grouped. SHORT=N one-frame runs on 8 x 8, with --jobs 1 and --jobs 4.
if [ "${SHORT:-0}" -gt 0 ]; then
  printf 'frames = 1\n[parameters]\nwidth = 8\nheight = 8\nseed = { first = 0, last = %d }\n' \
    "$((SHORT - 1))" > "$work/short.toml"
  for jobs in 1 4; do
    rm -f "$work/short$jobs.csv"
    start=$(date +%s.%N)
    "$sweep" "$work/short.toml" --out "$work/short$jobs.csv" --jobs "$jobs"
    end=$(date +%s.%N)
    awk -v n="$SHORT" -v j="$jobs" -v s="$start" -v e="$end" \
      'BEGIN { printf "orvalis-sweep, %d one-frame runs, --jobs %d: %.2f s\n", n, j, e - s }'
  done
  cmp -s "$work/short1.csv" "$work/short4.csv" || { echo "the short tables differ" >&2; exit 1; }
fi

# Seconds of one sweep of the experiment on N threads or N MPI workers (N + 1 ranks).
timed() { # threads|mpi N
  local out="$work/$1$2.csv" start end
  rm -f "$out"
  start=$(date +%s.%N)
  if [ "$1" = mpi ]; then
    mpirun --oversubscribe -np "$(($2 + 1))" "$sweep" "$work/rates.toml" --out "$out" > /dev/null
  else
    "$sweep" "$work/rates.toml" --out "$out" --jobs "$2" > /dev/null
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
# The median of ROUNDS of them.
median() { # threads|mpi N
  for _ in $(seq "$rounds"); do timed "$1" "$2"; done | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# MPI="1 2 4 8": the experiment on N threads and on N MPI workers for each N, the
# median of ROUNDS rounds each, with the efficiency against one thread (the frames
# per second of N over N times those of one). Every table must be the same bytes.
if [ -n "${MPI:-}" ] && [ "$MPI" != 0 ] && command -v mpirun > /dev/null; then
  [ "$(id -u)" = 0 ] && export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  base=$(median threads 1)
  printf 'orvalis-sweep, %d runs of %d frames, median of %d; --jobs 1: %.2f s\n' "$runs" "$frames" "$rounds" "$base"
  for n in $MPI; do
    # What MPI costs before and after the runs: the job started and ended for a dry run.
    start=$(date +%s.%N)
    mpirun --oversubscribe -np "$((n + 1))" "$sweep" "$work/rates.toml" --dry-run > /dev/null
    end=$(date +%s.%N)
    fixed=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    for how in threads mpi; do
      t=$(median "$how" "$n")
      awk -v f=$((runs * frames)) -v how="$how" -v n="$n" -v t="$t" -v b="$base" -v fixed="$fixed" 'BEGIN {
        printf "  %-7s %d: %6.2f s, %7.0f frames per second, efficiency %3.0f %%", how, n, t, f / t, 100 * b / (n * t)
        if (how == "mpi" && t > fixed) printf "; less %.2f s to start and end the job: %3.0f %%", fixed, 100 * b / (n * (t - fixed))
        printf "\n" }'
      cmp -s "$work/threads1.csv" "$work/$how$n.csv" || { echo "the table of $how $n differs" >&2; exit 1; }
    done
  done
fi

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
