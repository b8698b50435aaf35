#!/usr/bin/env bash
# Builds and runs every test, in four lines:
#   x86-64      the 64-bit build (benchmarks are compiled, not run)
#   x86         the 32-bit build, tests run under qemu-i386
#   asan-ubsan  AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   tsan        ThreadSanitizer, the tests labelled "threads"
# Installs the packages it needs first (scripts/install-deps.sh).
#
# Usage: scripts/test.sh [build-root]        (default: <repo>/build)
# Environment: QV_JOBS (default: nproc) parallel compile jobs and tests;
#              QV_LINES (default: "x86-64 x86 asan-ubsan tsan") the lines to run.
# Every line runs even when an earlier one fails; the exit status is non-zero if any did.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build}"
jobs="${QV_JOBS:-$(nproc)}"
lines="${QV_LINES:-x86-64 x86 asan-ubsan tsan}"

"$root/scripts/install-deps.sh" || { echo "installing the dependencies failed"; exit 1; }
mkdir -p "$out"

passed=0
failed=0
failed_lines=()
report=()

# cpu_now: sets CPU to the CPU seconds (user + system) used so far by the commands this
# script ran. (`times` must run in this shell, not in a $(...) subshell.)
CPU=0
cpu_now() {
  times > "$out/.times"
  CPU=$(tail -1 "$out/.times" | awk '{
    t = 0
    for (i = 1; i <= 2; i++) { split($i, a, "m"); sub("s", "", a[2]); t += a[1] * 60 + a[2] }
    printf "%d", t }')
}

# run_line NAME BUILD-TARGET "CTEST ARGS" CMAKE ARGS...
run_line() {
  local name="$1" target="$2" ctest_args="$3"
  shift 3
  local dir="$out/$name" log="$out/$name.ctest.log" t0 t1 t2 c0 c1 c2
  echo "=== $name"
  t0=$SECONDS
  cpu_now; c0=$CPU
  if ! cmake -S "$root" -B "$dir" "$@" > "$out/$name.configure.log" 2>&1; then
    cat "$out/$name.configure.log"
    echo "=== $name: configure FAILED"
    failed_lines+=("$name (configure)"); failed=$((failed + 1))
    return
  fi
  if ! cmake --build "$dir" -j "$jobs" --target "$target"; then
    echo "=== $name: build FAILED"
    failed_lines+=("$name (build)"); failed=$((failed + 1))
    return
  fi
  t1=$SECONDS
  cpu_now; c1=$CPU
  # shellcheck disable=SC2086  # ctest_args is a word list on purpose
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" $ctest_args 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  t2=$SECONDS
  cpu_now; c2=$CPU
  local summary p f
  summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
  if [ -n "$summary" ]; then
    f="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<< "$summary")"
    p="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<< "$summary")"
    p=$((p - f))
    passed=$((passed + p)); failed=$((failed + f))
  fi
  if [ "$status" != 0 ]; then
    failed_lines+=("$name")
    [ -n "$summary" ] || failed=$((failed + 1))
  fi
  report+=("$(printf '%-11s build %4ds (cpu %5ds)  test %4ds (cpu %5ds)  %s' "$name" \
    $((t1 - t0)) $((c1 - c0)) $((t2 - t1)) $((c2 - c1)) "${summary:-no test summary}")")
}

for line in $lines; do
  case "$line" in
    x86-64)
      run_line x86-64 all "" -DQV_32BIT=OFF -DQV_SANITIZE= -DQV_BUILD_BENCH=ON ;;
    x86)
      run_line x86 all "" -DQV_32BIT=ON -DQV_SANITIZE= -DQV_BUILD_BENCH=OFF ;;
    asan-ubsan)
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
        run_line asan-ubsan all "" -DQV_32BIT=OFF -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF ;;
    tsan)
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        run_line tsan qv_tests_threads "-L threads" -DQV_32BIT=OFF -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF ;;
    *)
      echo "unknown line '$line'"; failed_lines+=("$line"); failed=$((failed + 1)) ;;
  esac
done

echo
echo "=== summary"
for r in "${report[@]}"; do echo "$r"; done
if ((${#failed_lines[@]})); then
  echo "failed: ${failed_lines[*]}"
fi
echo "total: $passed passed, $failed failed"
((${#failed_lines[@]} == 0))
