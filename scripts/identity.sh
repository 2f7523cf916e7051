#!/usr/bin/env bash
# Runs a table of batch and sweep runs with two builds and compares every output
# byte for byte: the frame's restructurings change no result.
#
#   scripts/identity.sh OLD_BIN_DIR [NEW_BIN_DIR]
#
# Each directory holds orvalis-batch and orvalis-sweep (NEW_BIN_DIR defaults to
# build/release/tools). Every batch run goes once per frame path this processor
# has and once per thread count (1 and 2). IDENTITY_QUICK=1 leaves out the long
# runs. Exit status 0 where every output agrees.
set -euo pipefail
cd "$(dirname "$0")/.."

old=${1:?usage: scripts/identity.sh OLD_BIN_DIR [NEW_BIN_DIR]}
new=${2:-build/release/tools}
find_tool() { # dir name: the tool in dir or one folder down
  if [ -x "$1/$2" ]; then echo "$1/$2"; else find "$1" -maxdepth 2 -type f -name "$2" -perm -u+x | head -1; fi
}
oldBatch=$(find_tool "$old" orvalis-batch) newBatch=$(find_tool "$new" orvalis-batch)
oldSweep=$(find_tool "$old" orvalis-sweep) newSweep=$(find_tool "$new" orvalis-sweep)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

paths=(portable)
grep -qw avx2 /proc/cpuinfo && paths+=(avx2)
grep -qw avx512f /proc/cpuinfo && grep -qw avx512bw /proc/cpuinfo && paths+=(avx512)

# name | options
runs=(
  "still|--frames 300"
  "moving|--frames 2000 --move"
  "change|--frames 1200 --change 200:move=1 --change 500:fahrt-kost=3 --change 800:skalen=140 --change 900:prod-kost=7 --change 1000:move=0"
  "odd|--frames 600 --move --width 333 --height 211 --markets 17"
  "tiny|--frames 800 --move --width 8 --height 8 --markets 3"
  "hundred|--frames 400 --move --markets 100 --fahrt-kost 1"
  "hundred-still|--frames 150 --markets 100 --skalen 150"
  "one|--frames 200 --move --markets 1"
  "seeded|--frames 1500 --move --seed 12345 --markets 13 --fahrt-kost 100"
  "twelve|--frames 700 --move --markets 12 --width 500 --height 300"
  "big|--frames 40 --move --width 2000 --height 1200 --markets 40"
)
if [ "${IDENTITY_QUICK:-0}" != 1 ]; then
  runs+=("far|--frames 160000 --move --every 1000 --width 333 --height 211"
         "far-default|--frames 152000 --move --every 1000")
fi

failed=0
compare() { # label dirA dirB
  if ! diff -r -q "$2" "$3" > /dev/null; then
    echo "DIFFERS: $1"; diff -r -q "$2" "$3" | head -5 || true; failed=1
  fi
}
batch() { # tool outdir options...
  local tool=$1 out=$2; shift 2
  mkdir -p "$out"
  local every=(--every 1)
  [[ " $* " == *" --every "* ]] && every=()
  "$tool" "$@" "${every[@]}" --trace "$out/trace.csv" --cells "$out/cells.txt" --png "$out/picture.png" \
    --plot "$out/plot.svg" --metrics "$out/metrics.csv" > "$out/stdout" 2> "$out/stderr" || echo "exit $?" > "$out/status"
}

for entry in "${runs[@]}"; do
  name=${entry%%|*} options=${entry#*|}
  for path in "${paths[@]}"; do
    for threads in 1 2; do
      label="$name $path threads=$threads"
      export ORVALIS_FRAME_PATH=$path ORVALIS_FRAME_THREADS=$threads
      # shellcheck disable=SC2086
      batch "$oldBatch" "$work/old" $options &
      # shellcheck disable=SC2086
      batch "$newBatch" "$work/new" $options
      wait
      compare "$label" "$work/old" "$work/new"
      rm -rf "$work/old" "$work/new"
    done
  done
  echo "done: $name"
done
unset ORVALIS_FRAME_PATH ORVALIS_FRAME_THREADS

# Pictures and states: the setup's picture, GIFs, states saved and gone on from,
# each tool going on from the state it wrote.
pictures() { # tool outdir
  local tool=$1 out=$2
  mkdir -p "$out"
  {
    "$tool" --frames 0 --png "$out/setup.png" --save-state "$out/setup.state"
    "$tool" --frames 120 --move --markets 23 --gif "$out/run.gif" --gif-every 7 --png "$out/run.png" \
      --save-state "$out/run.state"
    "$tool" --load-state "$out/run.state" --frames 80 --gif "$out/on.gif" --gif-every 9 --png "$out/on.png" \
      --save-state "$out/on.state"
    "$tool" --load-state "$out/run.state" --frames 30 --seed 5 --fahrt-kost 3 --save-state "$out/seeded.state"
    "$tool" --load-state "$out/setup.state" --frames 50 --move --png "$out/from-setup.png"
    "$tool" --frames 60 --move --width 1100 --height 800 --markets 100 --save-state "$out/hundred.state"
  } > "$out/stdout" 2> "$out/stderr" || echo "exit $?" > "$out/status"
}
pictures "$oldBatch" "$work/old" &
pictures "$newBatch" "$work/new"
wait
compare "pictures and states" "$work/old" "$work/new"
rm -rf "$work/old" "$work/new"
echo "done: pictures and states"

for jobs in 1 3; do
  "$oldSweep" examples/returns-to-scale.toml --out "$work/old.csv" --plot "$work/old.svg" --jobs $jobs > /dev/null
  "$newSweep" examples/returns-to-scale.toml --out "$work/new.csv" --plot "$work/new.svg" --jobs $jobs > /dev/null
  cmp -s "$work/old.csv" "$work/new.csv" && cmp -s "$work/old.svg" "$work/new.svg" || { echo "DIFFERS: sweep jobs=$jobs"; failed=1; }
done
# The same sweep over MPI: rank 0 leading two workers, against one thread of the old build.
if command -v mpirun > /dev/null; then
  [ "$(id -u)" = 0 ] && export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  "$oldSweep" examples/returns-to-scale.toml --out "$work/old.csv" --plot "$work/old.svg" --jobs 1 > /dev/null
  mpirun --oversubscribe -np 3 "$newSweep" examples/returns-to-scale.toml --out "$work/mpi.csv" --plot "$work/mpi.svg" > /dev/null
  cmp -s "$work/old.csv" "$work/mpi.csv" && cmp -s "$work/old.svg" "$work/mpi.svg" || { echo "DIFFERS: sweep mpi"; failed=1; }
fi
echo "done: sweep"

[ $failed = 0 ] && echo "identical" || echo "NOT identical"
exit $failed
