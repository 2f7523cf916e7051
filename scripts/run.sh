#!/usr/bin/env bash
# Installs what is missing, builds the window program (and only what it needs) and
# starts it; the arguments go to the program (orvalis --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build --preset release --target orvalis -j "$(nproc 2>/dev/null || echo 2)"
exec build/release/app/orvalis "$@"
