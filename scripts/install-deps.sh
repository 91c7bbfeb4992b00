#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: MinGW-w64, Wine, CMake, GoogleTest,
# Google Benchmark, Xvfb, iproute2 and QEMU. Safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
need=()
for p in g++ cmake ninja-build googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686-posix \
  g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 xvfb xauth x11-utils iproute2 qemu-system-arm \
  qemu-utils libx11-dev pkg-config file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
