#!/usr/bin/env bash
# Builds the optimised release and runs the frame benchmarks (bench/frame_bench.cpp):
# frame/default and frame/scale against floor/<size>, the plain frames as they ran
# before, the table of four sizes, setup time and the world's memory.
#
#   scripts/bench.sh                      # everything, once
#   scripts/bench.sh --frame-path=avx2    # another kernel; --frame-threads=1 for one thread
#   scripts/bench.sh --benchmark_filter='floor|frame/'   # Google Benchmark's own options
#
# It builds the release preset (build/release). Timings are those of
# the machine at the moment: run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

dir=build/release
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target orvalis_bench
# The machine the figures below hold for: processor, the cores this process may use
# of the machine's, and the load other work puts on it.
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) of $(grep -c ^processor /proc/cpuinfo) cores usable, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
exec "$dir/bench/orvalis_bench" "$@"
