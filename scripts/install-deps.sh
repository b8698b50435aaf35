#!/usr/bin/env bash
# Installs everything the build, the tests and the sample renders need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  g++-multilib qemu-user
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libopenexr-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  binutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
