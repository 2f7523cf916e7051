#!/usr/bin/env bash
# Peak resident memory of orvalis-batch on the largest picture the tool allows, with
# 100 and with 10 markets, against the limits the project holds it to. Exit status 1
# where a run goes over its limit.
#
#   scripts/memory-at-scale.sh [BIN_DIR]   BIN_DIR defaults to build/release/tools
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/release/tools}
batch=$dir/batch/orvalis-batch
[ -x "$batch" ] || batch=$dir/orvalis-batch
[ -x "$batch" ] || { echo "no orvalis-batch in $dir" >&2; exit 2; }

failed=0
# markets | limit in MiB
for entry in "100|200" "10|120"; do
  markets=${entry%%|*} limit=${entry#*|}
  kib=$(/usr/bin/time -f '%M' "$batch" --width 4096 --height 4096 --markets "$markets" --frames 20 --move \
    2>&1 >/dev/null | tail -1)
  verdict=met
  if [ "$kib" -gt $((limit * 1024)) ]; then verdict=MISSED; failed=1; fi
  awk -v k="$kib" -v m="$markets" -v l="$limit" -v v="$verdict" \
    'BEGIN { printf "4096 x 4096, %d markets, 20 moving frames: peak resident %.1f MiB (limit %d MiB: %s)\n", m, k / 1024, l, v }'
done
exit "$failed"
