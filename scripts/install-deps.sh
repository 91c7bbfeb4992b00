#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: MinGW-w64, Wine, CMake, GoogleTest,
# Google Benchmark (and its source for the Windows builds), CLI11 and nlohmann-json (header-only,
# for the velmor tool of all three builds), Xvfb with xauth, iproute2, QEMU with its image tool
# and its window and sound modules (qemu-system-gui, which QEMU loads for display=1), python3,
# clang with its run-time libraries (libFuzzer) for the fuzzers, cpio and ping for the Linux guest
# example, Debian's armhf cross compiler with its C library headers (the guest's run agent and
# the programs `velmor run` copies in), gdb-multiarch (the debugger that attaches to them),
# dpkg-dev (the .deb's dependencies), and the test farms' engines that run the exported
# examples: LAVA's dispatcher (lava-dispatcher, with lava-server's device-type templates) and
# labgrid with pytest.
#
# Everything is installed without recommendations, so each package a command of the project
# runs or loads is named here, even where another package happens to pull it in. Left out on
# purpose, as no command uses them: the compilers' other recommendations (build-essential,
# fakeroot), QEMU's firmware and extra block drivers (qemu-efi-*, qemu-block-extra: the boards
# boot their kernels directly from files), LAVA's and labgrid's tools for other boards and
# transports (tftpd-hpa, nfs-kernel-server, lxc, ser2net, telnet, microcom, socat, sshfs, ...:
# the exported jobs run QEMU themselves), and python3-pygments (pytest's colours). The programs
# the scripts and tests run beside these (sh, find, grep, sed, awk, gzip, tar, flock, unshare,
# timeout, truncate, mount, apt-get, dpkg-deb, strings, objdump, cc) come with every Debian 12
# system or with g++.
# Safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
need=()
for p in g++ cmake ninja-build googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686-posix \
  g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 xvfb xauth x11-utils iproute2 qemu-system-arm \
  qemu-utils qemu-system-gui libx11-dev pkg-config file python3 libcli11-dev nlohmann-json3-dev clang \
  libclang-rt-14-dev cpio iputils-ping gcc-arm-linux-gnueabihf libc6-dev-armhf-cross gdb-multiarch \
  dpkg-dev \
  lava-dispatcher python3-labgrid python3-pytest; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
updated=""
if [ ${#need[@]} -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
  updated=1
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${need[@]}" </dev/null
fi

# Optional: the compiler of the example board program (examples/vexpress-a9/board/build.sh). The
# built image is committed, so only VELMOR_BOARD_COMPILER=1 installs it. The program is assembly
# linked with -nostdlib, so the compiler's C library (libnewlib-arm-none-eabi, a recommendation)
# is not needed.
if [ "${VELMOR_BOARD_COMPILER:-}" = 1 ] && ! command -v arm-none-eabi-gcc >/dev/null 2>&1; then
  [ -n "$updated" ] || $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
  updated=1
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends gcc-arm-none-eabi \
    </dev/null || echo "gcc-arm-none-eabi not installed; the committed board image serves" >&2
fi

# lava-run needs the device YAML a server renders from its device-type templates; they come in
# lava-server's package (of the dispatcher's version), whose files alone are taken: no server is
# installed or started.
lava_templates=/var/cache/velmor/lava-server/device-types
lava_version=$(dpkg-query -W -f='${Version}' lava-dispatcher 2>/dev/null || true)
if [ -n "$lava_version" ] && [ "$(cat "$lava_templates.version" 2>/dev/null)" != "$lava_version" ]; then
  lava_download=$(mktemp -d)
  chmod 755 "$lava_download"  # apt's download user must reach it
  # Package lists that lack it (cleared, or older than the installed dispatcher) are refreshed.
  if ! (cd "$lava_download" && apt-get download -q "lava-server=$lava_version" </dev/null); then
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
    updated=1
    (cd "$lava_download" && apt-get download -q "lava-server=$lava_version" </dev/null)
  fi
  dpkg-deb -x "$lava_download"/lava-server_*.deb "$lava_download/x"
  $SUDO mkdir -p "$(dirname "$lava_templates")"
  $SUDO rm -rf "$lava_templates"
  $SUDO cp -r "$lava_download/x/usr/share/lava-server/device-types" "$lava_templates"
  echo "$lava_version" | $SUDO tee "$lava_templates.version" >/dev/null
  rm -rf "$lava_download"
fi

# Google Benchmark has no MinGW package, so the Windows builds compile the source package of the
# same Debian release. It is kept outside the checkout (its CMake runs git in its source folder,
# and inside ours would refresh our index) in a fixed folder bench/CMakeLists.txt takes by default.
bench_src=/var/cache/velmor/benchmark-src
if [ ! -f "$bench_src/CMakeLists.txt" ]; then
  sources=/etc/apt/sources.list.d/velmor-src.sources
  if [ ! -f "$sources" ]; then
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $SUDO tee "$sources" >/dev/null
    updated=""
  fi
  [ -n "$updated" ] || $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q </dev/null
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  chmod 755 "$download"  # apt's download user must reach it
  (cd "$download" && apt-get source --download-only -q benchmark </dev/null)
  $SUDO rm -rf "$bench_src" "$bench_src.partial"
  $SUDO mkdir -p "$bench_src.partial"
  $SUDO tar -xf "$download"/benchmark_*.orig.tar.* -C "$bench_src.partial" --strip-components=1
  $SUDO mv "$bench_src.partial" "$bench_src"
fi
