#!/usr/bin/env bash
# Runs the Linux suite once more under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# tests that call the library from several threads under ThreadSanitizer. Any report fails.
# Called by scripts/test.sh (which has built the Windows builds the interop tests run under
# Wine); on its own: scripts/test-sanitizers.sh [BUILD_ROOT].
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-${VELMOR_BUILD_ROOT:-$root/build}}
jobs=$(nproc 2>/dev/null || echo 2)
status=0

# Every report ends the program with an error, leaks included.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== build asan (address,undefined)"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMOR_SANITIZE=address,undefined -DVELMOR_BUILD_BENCH=OFF \
  -DVELMOR_WINDOWS_BUILDS="$build/i686;$build/x86_64" >/dev/null
cmake --build "$build/asan" -j "$jobs"
echo "== test asan"
(cd "$build/asan" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

# Only the programs that hold multi-threaded tests, and in them only those tests.
tsan_programs=(config/velmor_config_tests platform/velmor_platform_tests process/velmor_process_tests)
tsan_filter='*Concurrent*:*Thread*:ProfilePosixTest.Scope*'
echo "== build tsan (thread)"
cmake -S "$root" -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMOR_SANITIZE=thread -DVELMOR_BUILD_BENCH=OFF >/dev/null
targets=(velmor_child)
for program in "${tsan_programs[@]}"; do targets+=("$(basename "$program")"); done
cmake --build "$build/tsan" -j "$jobs" --target "${targets[@]}"
echo "== test tsan"
for program in "${tsan_programs[@]}"; do
  "$build/tsan/tests/$program" --gtest_filter="$tsan_filter" --gtest_brief=1 || status=1
done
exit $status
