#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer),
# runs every input kept in fuzz/regressions once, then fuzzes each target for a bounded time
# from its corpus in fuzz/corpus. New inputs go to a temporary folder, not into the corpus; a
# finding is copied to BUILD_ROOT/fuzz-findings and fails the run.
# Usage: scripts/fuzz.sh [BUILD_ROOT]; VELMOR_FUZZ_SECONDS sets the time per target (12 s).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-${VELMOR_BUILD_ROOT:-$root/build}}
seconds=${VELMOR_FUZZ_SECONDS:-12}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(profile_text command_line tap_list emulator_command_line exports)

echo "== build fuzz"
cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_SANITIZE=address,undefined \
  -DVELMOR_BUILD_FUZZERS=ON -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=OFF >/dev/null
names=()
for target in "${targets[@]}"; do names+=("velmor_fuzz_$target"); done
cmake --build "$build/fuzz" -j "$jobs" --target "${names[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets' own folders go there too, also those of a run that a finding ended.
export TMPDIR=$work
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in "${targets[@]}"; do
  program=$build/fuzz/fuzz/velmor_fuzz_$target
  echo "== fuzz $target (${seconds} s)"
  if [ -d "fuzz/regressions/$target" ]; then
    "$program" fuzz/regressions/"$target"/* >"$work/$target-regressions.log" 2>&1 || {
      status=1
      tail -n 40 "$work/$target-regressions.log"
    }
  fi
  mkdir -p "$work/$target"
  if ! "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target-" "$work/$target" "fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1; then
    status=1
    tail -n 60 "$work/$target.log"
    mkdir -p "$build/fuzz-findings"
    for finding in "$work/$target"-crash-* "$work/$target"-leak-* "$work/$target"-timeout-* \
      "$work/$target"-oom-*; do
      [ -f "$finding" ] && cp "$finding" "$build/fuzz-findings/"
    done
  fi
done
exit $status
