#!/usr/bin/env bash
# Sets up the Linux guest of examples/vexpress-a9-linux: Debian's armhf kernel with its device
# tree, and an initramfs of busybox-static, the network card's two modules, the two that read the
# board's key from the disk QEMU hands the guest (virtio-mmio and virtio-blk), gdbserver with the
# C and C++ run-time libraries it needs, the example's init script and the run agent. The packages
# come from Debian's archive (apt-get download after adding the armhf architecture); the only
# thing built for ARM is the agent (guest/agent/velmor-agent.c), with Debian's cross compiler
# arm-linux-gnueabihf-gcc. Safe to run again: the unpacked files are kept in a cache folder, and
# only the initramfs is made anew, so a changed init script or agent always reaches it.
#
#   bash scripts/setup-linux-guest.sh [DEST]
#
# DEST (default: examples/vexpress-a9-linux) receives vmlinuz, vexpress-v2p-ca9.dtb and
# initramfs.cpio.gz. The cache is VELMOR_GUEST_CACHE, else /var/cache/velmor/linux-guest as root,
# else ~/.cache/velmor/linux-guest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
example=$root/examples/vexpress-a9-linux
dest=$(mkdir -p "${1:-$example}" && cd "${1:-$example}" && pwd)
init_source=$example/guest/init
agent_source=$example/guest/agent/velmor-agent.c
# The protocol's C files, which the host's code shares: beside the agent in a folder that
# velmor init wrote, in the repository's guest/protocol otherwise.
protocol=$(dirname "$agent_source")
[ -f "$protocol/velmor_protocol.h" ] || protocol=$root/guest/protocol
cross_compiler=arm-linux-gnueabihf-gcc

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ -n "${VELMOR_GUEST_CACHE:-}" ]; then
  cache=$VELMOR_GUEST_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/velmor/linux-guest
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmor/linux-guest
fi
apt_get=(apt-get -o DPkg::Lock::Timeout=900 -q)
export DEBIAN_FRONTEND=noninteractive

say() { echo "setup-linux-guest: $*"; }
temporary=()
trap 'rm -rf "${temporary[@]}"' EXIT

cached=(vmlinuz vexpress-v2p-ca9.dtb busybox libphy.ko smsc911x.ko virtio_mmio.ko virtio_blk.ko)
have_cache() {
  local name
  for name in "${cached[@]}"; do [ -s "$cache/$name" ] || return 1; done
}

fetch() {
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    say "adding the armhf architecture to dpkg"
    $SUDO dpkg --add-architecture armhf
  fi
  say "updating apt's package lists"
  $SUDO "${apt_get[@]}" update </dev/null >/dev/null
  # The meta package names the kernel of the current ABI, e.g. linux-image-6.1.0-59-armmp.
  local kernel
  kernel=$(apt-cache depends linux-image-armmp:armhf 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-6\.1\.0-[0-9]*-armmp\)\(:armhf\)\{0,1\}$/\1/p' | head -n 1)
  if [ -z "$kernel" ]; then
    kernel=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-armmp$' |
      awk '{print $1}' | sort -V | tail -n 1)
  fi
  if [ -z "$kernel" ]; then
    say "apt knows no linux-image-6.1.0-*-armmp package for armhf" >&2
    exit 1
  fi
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-guest.XXXXXX")
  temporary+=("$work")
  say "downloading $kernel:armhf and busybox-static:armhf"
  local sandbox=()
  # As root apt downloads as its own user, which may not write into a private folder.
  if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
  (cd "$work" && "${apt_get[@]}" "${sandbox[@]}" download "$kernel:armhf" busybox-static:armhf \
    </dev/null >/dev/null)
  local deb
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

  local modules
  modules=$(find "$work/root/lib/modules" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  local files=(
    "$work/root/boot/vmlinuz-${kernel#linux-image-}"
    "$(find "$work/root/usr/lib" -path '*/linux-image-*/vexpress-v2p-ca9.dtb' | head -n 1)"
    "$work/root/bin/busybox"
    "$modules/kernel/drivers/net/phy/libphy.ko"
    "$modules/kernel/drivers/net/ethernet/smsc/smsc911x.ko"
    "$modules/kernel/drivers/virtio/virtio_mmio.ko"
    "$modules/kernel/drivers/block/virtio_blk.ko"
  )
  $SUDO mkdir -p "$cache"
  local i
  for i in "${!cached[@]}"; do
    if [ ! -s "${files[$i]}" ]; then
      say "the packages hold no ${cached[$i]} where expected" >&2
      exit 1
    fi
    $SUDO cp "${files[$i]}" "$cache/${cached[$i]}.partial"
    $SUDO mv "$cache/${cached[$i]}.partial" "$cache/${cached[$i]}"
  done
  echo "$kernel" | $SUDO tee "$cache/kernel-package" >/dev/null
}

# gdbserver and the shared libraries it (and any program built with the cross compiler) needs,
# kept as a tree under the cache's "runtime" folder.
runtime_packages=(gdbserver:armhf libc6:armhf libgcc-s1:armhf libstdc++6:armhf)
runtime_files=(usr/bin/gdbserver lib/ld-linux-armhf.so.3)
have_runtime() {
  local name
  for name in "${runtime_files[@]}"; do [ -e "$cache/runtime/$name" ] || return 1; done
}

fetch_runtime() {
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    say "adding the armhf architecture to dpkg"
    $SUDO dpkg --add-architecture armhf
    $SUDO "${apt_get[@]}" update </dev/null >/dev/null
  fi
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-guest-runtime.XXXXXX")
  temporary+=("$work")
  say "downloading ${runtime_packages[*]}"
  local sandbox=()
  if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
  if ! (cd "$work" && "${apt_get[@]}" "${sandbox[@]}" download "${runtime_packages[@]}" \
    </dev/null >/dev/null); then
    $SUDO "${apt_get[@]}" update </dev/null >/dev/null
    (cd "$work" && "${apt_get[@]}" "${sandbox[@]}" download "${runtime_packages[@]}" \
      </dev/null >/dev/null)
  fi
  local deb
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  # Only what runs: the programs' and libraries' folders, without documentation and locales.
  mkdir -p "$work/runtime"
  (cd "$work/root" && find usr/bin/gdbserver lib usr/lib -name '*.so*' -o -name gdbserver |
    grep -v -e '/gconv/' -e '/audit/' | cpio -pdm --quiet "$work/runtime")
  local name
  for name in "${runtime_files[@]}"; do
    if [ ! -e "$work/runtime/$name" ]; then
      say "the packages hold no $name where expected" >&2
      exit 1
    fi
  done
  $SUDO mkdir -p "$cache"
  $SUDO rm -rf "$cache/runtime.partial" "$cache/runtime"
  $SUDO cp -a "$work/runtime" "$cache/runtime.partial"
  $SUDO mv "$cache/runtime.partial" "$cache/runtime"
}

if ! command -v cpio >/dev/null 2>&1; then
  say "installing cpio"
  $SUDO "${apt_get[@]}" install -y --no-install-recommends cpio </dev/null >/dev/null
fi
have_cache || fetch
have_runtime || fetch_runtime
if ! command -v "$cross_compiler" >/dev/null 2>&1; then
  say "needs $cross_compiler for the run agent (bash scripts/install-deps.sh)" >&2
  exit 1
fi

# The initramfs: busybox, the two modules and /init; device nodes come from devtmpfs at boot.
stage=$(mktemp -d "${TMPDIR:-/tmp}/velmor-initramfs.XXXXXX")
temporary+=("$stage")
mkdir -p "$stage/bin" "$stage/lib/modules" "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp"
cp "$cache/busybox" "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"
cp "$cache/libphy.ko" "$cache/smsc911x.ko" "$cache/virtio_mmio.ko" "$cache/virtio_blk.ko" \
  "$stage/lib/modules/"
cp "$init_source" "$stage/init"
cp -a "$cache/runtime/." "$stage/"
# Static: the agent must run whatever state the guest's libraries are in.
"$cross_compiler" -static -O2 -Wall -Wextra -I"$protocol" -o "$stage/bin/velmor-agent" \
  "$agent_source" "$protocol/velmor_protocol.c"
chmod 755 "$stage/bin/busybox" "$stage/init" "$stage/bin/velmor-agent"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) |
  gzip -9 >"$dest/initramfs.cpio.gz.partial"
mv "$dest/initramfs.cpio.gz.partial" "$dest/initramfs.cpio.gz"
for name in vmlinuz vexpress-v2p-ca9.dtb; do
  cp "$cache/$name" "$dest/$name.partial"
  mv "$dest/$name.partial" "$dest/$name"
done
say "guest ready in $dest ($(cat "$cache/kernel-package" 2>/dev/null || echo kernel), busybox-static, gdbserver, velmor-agent)"
