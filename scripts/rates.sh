#!/usr/bin/env bash
# Frames per second and peak resident memory of the batch tool and of the window.
#
#   orvalis-batch --frames 100000 (no outputs), markets still and markets moving;
#   orvalis-batch --plot over PLOT_FRAMES (10^6) frames of 100 markets, for its peak memory;
#   a still world of 10^6 frames with a trace row every 1000 frames (its frames
#   repeat once the world has settled: the tool writes their rows alone);
#   the window with the markets moving (bench/window_rate.cpp) under Xvfb and on the
#   offscreen platform; the same with the Auswertung window open against closed, by
#   turns, and their ratio; and the program itself under Xvfb for its peak memory.
#
#   scripts/rates.sh            FRAMES=100000 and SECONDS_PER_RUN=10 by default
#   BEFORE=v1.0 scripts/rates.sh  also builds orvalis-batch of that revision (a tag or a
#                               commit) and runs it by turns with this one, markets
#                               moving, three times each: the ratio of the best times
#
# It builds the release preset (build/release). Run it on an
# otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

dir=build/release
frames=${FRAMES:-100000}
seconds=${SECONDS_PER_RUN:-10}
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target orvalis-batch orvalis orvalis_window_rate

# Prints "<what>: <seconds> s, <rate> frames per second, peak resident <MiB> MiB".
batch() {
  local what=$1
  shift
  local out
  out=$(/usr/bin/time -f '%e %M' "$dir/tools/batch/orvalis-batch" --frames "$frames" "$@" 2>&1 >/dev/null | tail -1)
  read -r wall kib <<<"$out"
  awk -v w="$wall" -v k="$kib" -v f="$frames" -v what="$what" \
    'BEGIN { printf "%s: %d frames in %.2f s, %.0f frames per second, peak resident %.1f MiB\n", what, f, w, f / w, k / 1024 }'
}

# The machine the figures below hold for: processor, the cores this process may use
# of the machine's, and the load other work puts on it.
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) of $(grep -c ^processor /proc/cpuinfo) cores usable, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== orvalis-batch, $frames frames without outputs"
batch "batch, markets still"
batch "batch, markets moving" --move

# The best wall time of a batch run, in seconds.
wall() { /usr/bin/time -f '%e' "$@" 2>&1 >/dev/null | tail -1; }

if [ -n "${BEFORE:-}" ]; then
  echo "== orvalis-batch against $BEFORE, $frames frames, markets moving, by turns"
  old=$(mktemp -d)
  git worktree add --detach "$old/tree" "$BEFORE" >/dev/null 2>&1
  cmake -S "$old/tree" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$old/build" --target orvalis-batch >/dev/null
  best_old=; best_new=
  for _ in 1 2 3; do
    t=$(wall "$old/build/tools/batch/orvalis-batch" --frames "$frames" --move)
    best_old=$(awk -v a="$best_old" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    t=$(wall "$dir/tools/batch/orvalis-batch" --frames "$frames" --move)
    best_new=$(awk -v a="$best_new" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  git worktree remove --force "$old/tree"
  rm -rf "$old"
  awk -v o="$best_old" -v n="$best_new" -v f="$frames" -v r="$BEFORE" 'BEGIN {
    printf "%s: %.0f frames per second; this one: %.0f frames per second, %.2f times as many\n", r, f / o, f / n, o / n }'
fi

plot_frames=${PLOT_FRAMES:-1000000}
plot_dir=$(mktemp -d)
echo "== orvalis-batch --plot, $plot_frames frames of 100 markets on a small grid (peak under 50 MiB)"
frames=$plot_frames batch "batch, --plot" --move --markets 100 --width 64 --height 48 --plot "$plot_dir/plot.svg"
rm -rf "$plot_dir"
echo "== orvalis-batch, a still world of 1000000 frames, a trace row every 1000"
trace=$(mktemp)
frames=1000000 batch "batch, markets still, 10^6 frames" --trace "$trace" --every 1000
rm -f "$trace"

echo "== the window, markets moving, $seconds s"
xvfb-run -a "$dir/bench/orvalis_window_rate" "$seconds" 2>/dev/null
QT_QPA_PLATFORM=offscreen "$dir/bench/orvalis_window_rate" "$seconds" 2>/dev/null
echo "== the window at the tempo 1000 Bilder/s (target: 950 or more where unlimited runs faster)"
xvfb-run -a "$dir/bench/orvalis_window_rate" "$seconds" 9 2>/dev/null
QT_QPA_PLATFORM=offscreen "$dir/bench/orvalis_window_rate" "$seconds" 9 2>/dev/null

# Frames per second from a line of orvalis_window_rate.
window_fps() { sed -n 's/.* s, \([0-9]*\) frames per second.*/\1/p'; }

# The best of two runs each way, since other work on the machine slows single runs.
echo "== the window at \"unbegrenzt\", markets moving, Auswertung open against closed, by turns, $seconds s each"
closed_best=0; open_best=0
for _ in 1 2; do
  line=$(xvfb-run -a -s "-screen 0 1600x900x24" "$dir/bench/orvalis_window_rate" "$seconds" 2>/dev/null)
  echo "$line"
  fps=$(window_fps <<<"$line")
  if [ "${fps:-0}" -gt "$closed_best" ]; then closed_best=$fps; fi
  line=$(xvfb-run -a -s "-screen 0 1600x900x24" "$dir/bench/orvalis_window_rate" "$seconds" 10 auswertung 2>/dev/null)
  echo "$line"
  fps=$(window_fps <<<"$line")
  if [ "${fps:-0}" -gt "$open_best" ]; then open_best=$fps; fi
done
awk -v o="$open_best" -v c="$closed_best" 'BEGIN {
  printf "Auswertung open: %d frames per second, closed: %d, ratio %.2f (at least 0.8)\n", o, c, (c > 0 ? o / c : 0) }'

echo "== orvalis under Xvfb, $seconds s"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
xvfb-run -a /usr/bin/time -o "$log" -f '%M' timeout -s TERM "$seconds" "$dir/app/orvalis" >/dev/null 2>&1 || true
tail -1 "$log" | awk '{ printf "orvalis: peak resident %.1f MiB\n", $1 / 1024 }'
