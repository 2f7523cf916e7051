#!/usr/bin/env bash
# Every program's command line by the same conventions: -h and --help print the
# usage and exit 0, --version prints "PROGRAM VERSION" first and exits 0, and an
# unknown option is refused in one line on standard error with exit status 2. The
# window answers all of it without a display.
#   command_line_check.sh ORVALIS ORVALIS_BATCH ORVALIS_SWEEP VERSION
set -uo pipefail
window=$1 batch=$2 sweep=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# program | arguments | status | first line of standard output (a pattern) | standard error (a pattern)
cases=(
  "$window|--help|0|^Usage: orvalis |^$"
  "$window|-h|0|^Usage: orvalis |^$"
  "$window|--version|0|^orvalis $version\$|^$"
  "$window|-style fusion --version|0|^orvalis $version\$|^$"
  "$window|--bogus|2|^$|^orvalis: unknown option '--bogus' \(see --help\)\$"
  "$window|-style fusion stray|2|^$|^orvalis: unexpected argument 'stray' \(see --help\)\$"
  "$window|-platform|2|^$|^orvalis: -platform needs a value\$"
  "$batch|--help|0|^Usage: orvalis-batch |^$"
  "$batch|-h|0|^Usage: orvalis-batch |^$"
  "$batch|--version|0|^orvalis-batch $version\$|^$"
  "$batch|--bogus|2|^$|^orvalis-batch: unknown option '--bogus' \(see --help\)\$"
  "$sweep|--help|0|^Usage: orvalis-sweep |^$"
  "$sweep|-h|0|^Usage: orvalis-sweep |^$"
  "$sweep|--version|0|^orvalis-sweep $version\$|^$"
  "$sweep|--bogus|2|^$|^orvalis-sweep: unknown option '--bogus' \(see --help\)\$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program args status out err <<<"$c"
  # shellcheck disable=SC2086 # the arguments are words
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $args >"$work/out" 2>"$work/err" </dev/null
  got=$?
  what="$(basename "$program") $args"
  [ "$got" = "$status" ] || { echo "FAILED: $what: exit status $got, expected $status"; failed=1; }
  if [ "$out" = "^$" ]; then
    [ ! -s "$work/out" ] || { echo "FAILED: $what: standard output: $(head -n 3 "$work/out")"; failed=1; }
  else
    head -n 1 "$work/out" | grep -Eq -- "$out" || { echo "FAILED: $what: standard output: $(head -n 3 "$work/out")"; failed=1; }
  fi
  lines=$(wc -l <"$work/err")
  if [ "$err" = "^$" ]; then
    [ "$lines" = 0 ] || { echo "FAILED: $what: standard error: $(cat "$work/err")"; failed=1; }
  else
    [ "$lines" = 1 ] && grep -Eq -- "$err" "$work/err" || { echo "FAILED: $what: standard error: $(cat "$work/err")"; failed=1; }
  fi
done
[ $failed = 0 ] && echo "every program's command line as expected (${#cases[@]} cases)"
exit $failed
