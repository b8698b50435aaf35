#!/usr/bin/env bash
# Builds the 64-bit line with the benchmarks and times every plug-in built, printing one
# table: plug-in, mode, depth, size, threads, ms/frame, MP/s, x mem pass, peak work MB.
# Installs the packages it needs first (scripts/install-deps.sh).
#
# Usage: scripts/bench.sh [options] [-- qv_bench or Google Benchmark flags]
#   --plugin NAME     only this plug-in (glow_fx or glow; repeatable)
#   --size S          only this frame size: 1080, 2160 or WxH (repeatable)
#   --smoke           one render per case of a 64x36 frame (checks that renders work)
#   --build-dir DIR   build folder (default: <repo>/build/x86-64, the one scripts/test.sh uses)
#   --verbose         show Google Benchmark's own lines as they come (default: into a log)
# Environment: QV_JOBS (default: nproc) parallel compile jobs.
#
# Each plug-in is built by itself: one that does not compile is reported and left out,
# the others are still measured. Exit status: non-zero when a plug-in failed to build or
# to load, or a render failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/x86-64"
jobs="${QV_JOBS:-$(nproc)}"
plugins=()
bench_args=()
verbose=0

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; }

while (($#)); do
  case "$1" in
    --plugin) [ $# -ge 2 ] || { usage; exit 2; }; plugins+=("$2"); shift 2 ;;
    --plugin=*) plugins+=("${1#*=}"); shift ;;
    --size) [ $# -ge 2 ] || { usage; exit 2; }; bench_args+=("--size=$2"); shift 2 ;;
    --size=*) bench_args+=("--size=${1#*=}"); shift ;;
    --smoke) bench_args+=("--smoke"); shift ;;
    --build-dir) [ $# -ge 2 ] || { usage; exit 2; }; build="$2"; shift 2 ;;
    --build-dir=*) build="${1#*=}"; shift ;;
    --verbose) verbose=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; bench_args+=("$@"); break ;;
    *) echo "bench.sh: unknown option '$1'"; usage; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" || { echo "installing the dependencies failed"; exit 1; }
mkdir -p "$build"
log="$build/bench"
if ! cmake -S "$root" -B "$build" -DQV_32BIT=OFF -DQV_SANITIZE= -DQV_BUILD_BENCH=ON \
    > "$log.configure.log" 2>&1; then
  cat "$log.configure.log"
  echo "bench.sh: configure FAILED"
  exit 1
fi
if ! cmake --build "$build" -j "$jobs" --target qv_bench > "$log.build.log" 2>&1; then
  cat "$log.build.log"
  echo "bench.sh: building qv_bench FAILED"
  exit 1
fi

# The plug-ins of this build (test helpers qv_* left out), restricted to --plugin names.
wanted() {
  local name="$1" p
  ((${#plugins[@]})) || return 0
  for p in "${plugins[@]}"; do
    [ "$name" = "$p" ] || [ "$name" = "${p}_fx" ] && return 0
  done
  return 1
}
built=()
failed_builds=()
while read -r target; do
  [ -n "$target" ] || continue
  case "$target" in qv_*) continue ;; esac
  wanted "$target" || continue
  echo "building $target ..." >&2
  if cmake --build "$build" -j "$jobs" --target "$target" > "$log.$target.build.log" 2>&1; then
    built+=("$target")
  else
    failed_builds+=("$target")
    echo "bench.sh: $target does not build (see $log.$target.build.log); not measured" >&2
  fi
done < "$build/bench/plugin_targets.txt"

for p in "${plugins[@]}"; do
  found=0
  for t in "${built[@]}" "${failed_builds[@]}"; do
    [ "$t" = "$p" ] || [ "$t" = "${p}_fx" ] && found=1
  done
  ((found)) || { echo "bench.sh: no plug-in '$p' in this build"; exit 2; }
done

status=0
if ((${#built[@]})); then
  plugin_list="$(IFS=,; echo "${built[*]}")"
  cmd=("$build/bench/qv_bench" "--plugins-dir=$build/plugins" "--plugin=$plugin_list"
       --benchmark_color=false "${bench_args[@]}")
  echo "running: ${cmd[*]}" >&2
  if ((verbose)); then
    "${cmd[@]}"
    status=$?
  else
    "${cmd[@]}" 2> "$log.runs.log"
    status=$?
    if [ "$status" -gt 1 ]; then
      tail -n 20 "$log.runs.log"
    fi
    echo "(Google Benchmark's own output: $log.runs.log)"
  fi
  if [ "$status" -gt 128 ]; then
    echo "bench.sh: qv_bench was killed by signal $((status - 128)) (the last case it started is at the end of the log)"
  fi
else
  echo "bench.sh: no plug-in built; nothing to measure"
  status=1
fi

if ((${#failed_builds[@]})); then
  echo "not built: ${failed_builds[*]}"
  status=1
fi
exit "$status"
