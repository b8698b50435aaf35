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
  # Another apt run (an unattended upgrade on a fresh machine, say) may hold the package
  # locks. apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout) but not for the
  # package lists' lock: an apt-get that stops on a lock is run again, for five minutes
  # at most.
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  apt_get() {
    local deadline=$((SECONDS + 300))
    while true; do
      local status=0
      $SUDO apt-get -o DPkg::Lock::Timeout=300 "$@" 2>&1 | tee "$log" || status=$?
      [ "$status" = 0 ] && return 0
      if grep -q "Could not get lock" "$log" && ((SECONDS < deadline)); then
        echo "install-deps: another apt run holds the package lock; waiting (up to 5 minutes)"
        sleep 10
        continue
      fi
      return "$status"
    done
  }
  echo "install-deps: installing ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
  echo "install-deps: done"
fi
