#!/usr/bin/env bash
# Builds and runs every test: the 64-bit line, the 32-bit line under qemu-i386, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the threaded tests under
# ThreadSanitizer. Usage: scripts/test.sh [build-root]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

run_line() {  # name, ctest args..., -- cmake args...
  local name="$1"; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name"
  cmake -S "$root" -B "$out/$name" -DQV_BUILD_BENCH=ON "$@" > "$out/$name.configure.log" \
    || { cat "$out/$name.configure.log"; return 1; }
  cmake --build "$out/$name" -j "$jobs"
  ctest --test-dir "$out/$name" --output-on-failure -j "$jobs" "${ctest_args[@]}"
}

mkdir -p "$out"
run_line x86-64 --
run_line x86 -- -DQV_32BIT=ON -DQV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_line asan-ubsan -- -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_line tsan -L threads -- -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF
echo "all test lines passed"
