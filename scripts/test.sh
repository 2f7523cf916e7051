#!/usr/bin/env bash
# Installs what is missing, builds Orvalis twice (the presets release, optimised, and
# asan, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in
# both builds. A failure in one half does not stop the other: both run, a summary of
# both ends the output, and the exit status is non-zero if either failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
declare -A result
failed=0
for preset in release asan; do
  echo "== $preset build"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; }; then
    result[$preset]="build failed"
    failed=1
    continue
  fi
  echo "== $preset tests"
  log=$(mktemp)
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  failing=$(sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
  rm -f "$log"
  if [ "$status" -eq 0 ]; then
    result[$preset]="passed: ${summary:-ctest ended with status 0}"
  else
    result[$preset]="FAILED: ${summary:-ctest ended with status $status}"$'\n'"$failing"
    failed=1
  fi
done

echo "== summary"
for preset in release asan; do
  echo "$preset: ${result[$preset]}"
done
exit $failed
