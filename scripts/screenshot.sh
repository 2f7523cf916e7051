#!/usr/bin/env bash
# A screenshot of the steering window and the Auswertung window side by side on a
# virtual screen (Xvfb): markets moving under strong returns to scale, the largest
# market selected, the numbers shown and the pointer over the picture.
#
#   scripts/screenshot.sh [FILE.png]   (default docs/auswertung.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/auswertung.png}
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target orvalis_window_shot
xvfb-run -a -s "-screen 0 1600x900x24" build/release/tests/window/orvalis_window_shot "$out" 250 2>/dev/null
echo "$out"
