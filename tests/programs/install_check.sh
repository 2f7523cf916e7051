#!/usr/bin/env bash
# Installs the build, stripped, into a scratch prefix and checks what a Debian user
# finds there: the programs in bin/ without debug information, a man page each, bash
# completion of their options, the desktop entry and AppStream metadata as the
# validators pass them, and the Python package with its version and metadata.
#   install_check.sh BUILD_DIR SCRATCH VERSION
set -uo pipefail
build=$1 prefix=$2 version=$3
skipped=77
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null || { echo "FAILED: cmake --install --strip"; exit 1; }
failed=0
fail() { echo "FAILED: $*"; failed=1; }

programs=(orvalis orvalis-batch orvalis-sweep)
[ -x "$build/tools/serve/orvalis-serve" ] && programs+=(orvalis-serve)
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || { fail "bin/$p is not installed"; continue; }
  readelf -S "$prefix/bin/$p" | grep -q '\.debug_' && fail "bin/$p carries debug information"
  page="$prefix/share/man/man1/$p.1"
  [ -f "$page" ] || fail "share/man/man1/$p.1 is not installed"
  [ -f "$page" ] && ! grep -q "^\.TH \"\?${p^^}\"\? \"\?1\"\?" "$page" && fail "$p.1 is not a man page of section 1"
  [ -f "$page" ] && ! grep -q -- '\\-\\-version' "$page" && fail "$p.1 does not list the options of --help"
  [ -f "$prefix/share/bash-completion/completions/$p" ] || fail "no bash completion for $p"
done

# The completion offers the options of --help, and the values of a few.
complete_line() { # program words...: the completions of the last word
  PATH="$prefix/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _orvalis_complete; printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/$1" "$@"
}
[ "$(complete_line orvalis-batch --fr)" = "--frames" ] || fail "orvalis-batch --fr does not complete to --frames"
[ "$(complete_line orvalis-sweep --plot-metric h)" = "hhi" ] || fail "--plot-metric h does not complete to hhi"
complete_line orvalis-sweep --re | grep -qx -- "--resume" || fail "orvalis-sweep --re does not offer --resume"
complete_line orvalis --vers | grep -qx -- "--version" || fail "orvalis --vers does not offer --version"

desktop="$prefix/share/applications/orvalis.desktop"
metainfo="$prefix/share/metainfo/io.github.orvalis.Orvalis.metainfo.xml"
[ -f "$desktop" ] || fail "the desktop entry is not installed"
[ -f "$metainfo" ] || fail "the AppStream metadata are not installed"
if command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  echo "$out" | grep -Eq '(error|warning):' && fail "desktop-file-validate: $out"
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata do not name release $version"
else
  echo "desktop-file-validate or appstreamcli missing (scripts/install-deps.sh installs them): not validated"
  validated=no
fi

python=$(find "$prefix/lib" -maxdepth 3 -type d -name orvalis -path '*-packages/orvalis' | head -n 1)
if [ -n "$python" ]; then
  out=$(cd / && PYTHONPATH="$(dirname "$python")" "${PYTHON:-/usr/bin/python3}" -c '
import importlib.metadata as m, orvalis
print(orvalis.__version__, m.version("orvalis"), orvalis.__file__)' 2>&1)
  [ "${out% *}" = "$version $version" ] || fail "the installed module says: $out"
  case "$out" in *"$prefix"*) ;; *) fail "the module imported is not the installed one: $out" ;; esac
fi

[ $failed = 0 ] || exit 1
echo "installed as expected: ${programs[*]}, man pages, completion, desktop entry, metadata, Python package"
[ "${validated:-yes}" = yes ] || exit $skipped
