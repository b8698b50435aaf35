#!/usr/bin/env bash
# Installs everything the build, the tests and the sample renders need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config binutils
  g++-multilib qemu-user                          # the 32-bit line and its test runner
  libgtest-dev libgmock-dev libbenchmark-dev      # tests (built from /usr/src/googletest), benchmarks
  libpng-dev libopenexr-dev                       # ofxrender's image files
  libegl-dev libgl-dev libopengl-dev              # headless OpenGL for overlays
  libegl-mesa0 libgl1-mesa-dri                    # Mesa's EGL and software renderer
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
