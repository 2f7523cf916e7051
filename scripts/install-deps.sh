#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Orvalis need.
# Run as root (or through sudo). Does nothing when everything is there already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  fonts-wine
  libpng-dev
  zlib1g-dev libgif-dev
  libtomlplusplus-dev
  libopenmpi-dev openmpi-bin
  munge slurmctld slurmd slurm-client nftables vde-switch vde-wirefilter iproute2 util-linux procps
  libboost-dev
  xvfb xauth
  time
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib python3-pil
  python3-tqdm python3-nbclient python3-ipykernel
  help2man dpkg-dev desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}; run this script as root or through sudo." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
