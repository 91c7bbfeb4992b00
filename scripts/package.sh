#!/usr/bin/env bash
# Makes the release packages: bash scripts/package.sh [OUTPUT_FOLDER]. Builds the Linux library
# and both Windows DLLs where their build folders are not up to date (the folders of test.sh:
# build/linux, build/i686, build/x86_64, or under VELMOR_BUILD_ROOT) and puts
# Velmor-VERSION-win32.zip, Velmor-VERSION-win64.zip and velmor_VERSION_ARCH.deb into
# OUTPUT_FOLDER (default: build/packages). Prints the path of each package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VELMOR_BUILD_ROOT:-$root/build}
out=${1:-$build/packages}
bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
configure() {  # name, extra cmake arguments...: only a build folder that has none yet
  local name=$1
  shift
  [ -f "$build/$name/CMakeCache.txt" ] && return 0
  cmake -S "$root" -B "$build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
configure i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake"
configure x86_64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-mingw.cmake"
configure linux -DVELMOR_WINDOWS_BUILDS="$build/i686;$build/x86_64"

mkdir -p "$out"
out=$(cd "$out" && pwd)
for name in i686 x86_64 linux; do
  cmake --build "$build/$name" -j "$jobs" >/dev/null
  (cd "$build/$name" && cpack -B "$out" >/dev/null)
done
rm -rf "$out/_CPack_Packages"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/linux/CMakeCache.txt")
ls -1 "$out"/Velmor-"$version"-win32.zip "$out"/Velmor-"$version"-win64.zip \
  "$out"/velmor_"$version"_*.deb
