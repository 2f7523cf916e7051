#!/usr/bin/env bash
# Makes the Debian package of the build (cpack -G DEB), installs it with apt-get as
# a user would, runs each program from PATH and the Python module from the system's
# python3, and removes the package again. Needs root and apt-get; skipped otherwise,
# and where a package named orvalis is installed already (it is left alone).
#   deb_check.sh BUILD_DIR SCRATCH VERSION
set -uo pipefail
build=$1 scratch=$2 version=$3
skipped=77
[ "$(id -u)" = 0 ] || { echo "skipped: installing a .deb needs root"; exit $skipped; }
command -v apt-get >/dev/null || { echo "skipped: no apt-get on this machine"; exit $skipped; }
if dpkg-query -W -f='${Status}' orvalis 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: a package orvalis is installed already and is left alone"
  exit $skipped
fi
rm -rf "$scratch" && mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAILED: cpack -G DEB"; exit 1; }
deb=$(ls "$scratch"/orvalis_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAILED: no orvalis_${version}_*.deb made"; exit 1; }

apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
export DEBIAN_FRONTEND=noninteractive
failed=0
fail() { echo "FAILED: $*"; failed=1; }
(cd "$scratch" && "${apt[@]}" install "./$(basename "$deb")") >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; echo "FAILED: apt-get install ./$(basename "$deb")"; exit 1; }

run=$(mktemp -d)
for p in orvalis orvalis-batch orvalis-sweep; do
  where=$(cd "$run" && env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c "command -v $p")
  [ "$where" = "/usr/bin/$p" ] || fail "$p is not found in PATH as /usr/bin/$p ($where)"
  out=$(cd "$run" && env -i PATH=/usr/bin:/bin "$p" --version 2>&1 | head -n 1)
  [ "$out" = "$p $version" ] || fail "$p --version: $out"
  man -w "$p" >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man finds no page of $p"
done
out=$(cd "$run" && env -i PATH=/usr/bin:/bin orvalis-batch --frames 5 --metrics - 2>&1 | tail -n 1)
[[ "$out" == 5,* ]] || fail "orvalis-batch --frames 5 --metrics -: $out"
out=$(cd "$run" && env -i PATH=/usr/bin:/bin python3 -c '
import importlib.metadata as m, orvalis
print(orvalis.__version__, m.version("orvalis"), orvalis.World(width=64, height=64).step(3))' 2>&1)
[ "$out" = "$version $version 3" ] || fail "the module from the system's python3: $out"
rm -rf "$run"

"${apt[@]}" remove --purge orvalis >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "apt-get remove orvalis"; }
for p in orvalis orvalis-batch orvalis-sweep; do [ ! -e "/usr/bin/$p" ] || fail "/usr/bin/$p is left after removing"; done
[ $failed = 0 ] && echo "$(basename "$deb"): installed with apt-get, every program ran from PATH, removed"
rm -rf "$scratch"
exit $failed
