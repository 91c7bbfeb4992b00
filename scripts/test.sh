#!/usr/bin/env bash
# Installs what is needed, builds the Linux library and both Windows DLLs with their tests, and
# runs the whole suite on all three (the Windows builds under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
# The Linux guest test boots Debian's ARM kernel, which is fetched, not kept in the repository.
bash scripts/setup-linux-guest.sh
bash scripts/setup-linux-guest.sh examples/virt-linux

jobs=$(nproc 2>/dev/null || echo 2)
build=${VELMOR_BUILD_ROOT:-$root/build}
own_prefixes=""
if [ -z "${VELMOR_WINEPREFIX_ROOT:-}" ]; then
  VELMOR_WINEPREFIX_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velmor-wine.XXXXXX")
  own_prefixes=$VELMOR_WINEPREFIX_ROOT
fi
export VELMOR_WINEPREFIX_ROOT

configure() {  # name, extra cmake arguments...
  local name=$1
  shift
  cmake -S "$root" -B "$build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

configure i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake"
configure x86_64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-mingw.cmake"
configure linux -DVELMOR_WINDOWS_BUILDS="$build/i686;$build/x86_64"
for name in i686 x86_64 linux; do
  echo "== build $name"
  cmake --build "$build/$name" -j "$jobs"
done

# Window tests need an X display: give them a private Xvfb unless one is already there.
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for bits in 32 64; do
    WINEPREFIX=$VELMOR_WINEPREFIX_ROOT/prefix$bits wineserver -k 2>/dev/null || true
  done
  if [ -n "$own_prefixes" ]; then rm -rf "$own_prefixes"; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
fi

status=0
for name in linux i686 x86_64; do
  echo "== test $name"
  (cd "$build/$name" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
done
# The installed forms and the packages, from the same build folders.
echo "== packages"
bash scripts/package-test.sh || status=1

# VELMOR_SANITIZERS=0 leaves out the sanitizer builds (a quicker run while working).
if [ "${VELMOR_SANITIZERS:-1}" != 0 ]; then
  bash scripts/test-sanitizers.sh "$build" || status=1
fi
# VELMOR_FUZZ=0 leaves out the bounded fuzzing run.
if [ "${VELMOR_FUZZ:-1}" != 0 ]; then
  bash scripts/fuzz.sh "$build" || status=1
fi
exit $status
