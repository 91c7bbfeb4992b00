#!/usr/bin/env bash
# Sets up the guest files of a Linux example's working directory: Debian's armhf kernel (for
# vexpress-a9-linux with its device tree; QEMU makes virt-linux's), and an initramfs of busybox-static, the network card's two
# modules (virt-linux: its virtio-net card's), the two that read the board's key from the disk
# QEMU hands the guest (virtio-mmio and virtio-blk), gdbserver with the C and C++ run-time libraries it needs, the folder's own init
# script (guest/init) and run agent (guest/agent/velmor-agent.c, with the protocol's C files). The packages come from Debian's
# archive (apt-get download after adding the armhf architecture); the only thing built for ARM
# is the agent, with Debian's cross compiler arm-linux-gnueabihf-gcc. Safe to run again: the
# unpacked files are kept in a cache folder, and only the initramfs is made anew, so a changed
# init script or agent always reaches it.
#
#   bash setup-linux-guest.sh [DEST]
#
# DEST is the working directory to fill (made when it is not there). Without it: the current
# folder when its Emulator.ini is one of an example below (as `velmor init --example
# vexpress-a9-linux` or `--example virt-linux` writes it), else, in the repository,
# examples/vexpress-a9-linux. The guest
# sources come from DEST's guest/ (init writes them there), else from the repository's example.
# The cache is VELMOR_GUEST_CACHE, else /var/cache/velmor/linux-guest as root, else
# ~/.cache/velmor/linux-guest. The packages install this script too: the .deb as
# /usr/share/velmor/setup-linux-guest.sh, the Windows ZIPs as scripts/setup-linux-guest.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The repository's examples, when the script runs from a checkout (scripts/ beside examples/).
repository_examples=$here/../examples
# The protocol's C files, which the host's code shares, in the repository.
repository_protocol=$here/../guest/protocol
say() { echo "setup-linux-guest: $*"; }

# The examples this set-up fills: each has a function setup_<example> (dashes as underscores)
# that fills the folder it is given, and a line of its Emulator.ini that tells a folder of it
# (CR LF line ends of the Windows form allowed).
examples=(vexpress-a9-linux virt-linux)
declare -A example_marks=(
  [vexpress-a9-linux]='^peri_param[0-9]+=vexpress-v2p-ca9\.dtb'$'\r''?$'
  [virt-linux]='^target=virt'
)

example_of() {  # folder: the example whose Emulator.ini it holds, or nothing
  local example
  [ -f "$1/Emulator.ini" ] || return 0
  for example in "${examples[@]}"; do
    if grep -Eq "${example_marks[$example]}" "$1/Emulator.ini"; then
      echo "$example"
      return 0
    fi
  done
}

if [ $# -gt 1 ] || [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "usage: bash $0 [DEST]   (DEST: the working directory to fill; default: this folder when it" \
    "holds a Linux example's Emulator.ini)" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  mkdir -p "$1"
  dest=$(cd "$1" && pwd)
elif [ -n "$(example_of .)" ]; then
  dest=$(pwd)
elif [ -d "$repository_examples/vexpress-a9-linux" ]; then
  dest=$(cd "$repository_examples/vexpress-a9-linux" && pwd)
else
  say "this folder holds no Linux example's Emulator.ini: run the set-up in the folder that" \
    "velmor init --example vexpress-a9-linux made, or name it: bash $0 DEST" >&2
  exit 1
fi
# A folder that is no example's (a fresh one, e.g. to copy the files to Windows) gets the guest
# of vexpress-a9-linux.
example=$(example_of "$dest")
example=${example:-vexpress-a9-linux}

# The guest source at guest/PATH for the folder: its own, else the repository's of its example,
# else that of vexpress-a9-linux, whose guest the other Linux examples share.
guest_source() {  # relative path under guest/
  local candidate
  for candidate in "$dest/guest/$1" "$repository_examples/$example/guest/$1" \
    "$repository_examples/vexpress-a9-linux/guest/$1"; do
    if [ -f "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  say "$dest has no guest/$1: make the folder with velmor init --example vexpress-a9-linux" \
    "(or copy guest/ from one)" >&2
  exit 1
}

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

temporary=()
trap 'rm -rf "${temporary[@]}"' EXIT

cached=(vmlinuz vexpress-v2p-ca9.dtb busybox libphy.ko smsc911x.ko virtio_mmio.ko virtio_blk.ko)
# The virt board (examples/virt-linux): its card is virtio-net on PCI, whose modules go into its
# initramfs in this order (written there as lib/modules/order, which the init script follows).
virt_modules=(virtio_pci_legacy_dev.ko virtio_pci_modern_dev.ko virtio_pci.ko failover.ko
  net_failover.ko virtio_net.ko)
virt_module_paths=(drivers/virtio/virtio_pci_legacy_dev.ko drivers/virtio/virtio_pci_modern_dev.ko
  drivers/virtio/virtio_pci.ko net/core/failover.ko drivers/net/net_failover.ko
  drivers/net/virtio_net.ko)
cached+=("${virt_modules[@]}")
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
  local path
  for path in "${virt_module_paths[@]}"; do files+=("$modules/kernel/$path"); done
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

# The initramfs of the folder's guest: busybox, the modules (the card's first, in the order of
# lib/modules/order when the board's card needs one) and /init; device nodes come from devtmpfs
# at boot.
make_initramfs() {  # dest, card modules in load order...
  local dest=$1 init_source agent_source protocol stage name
  shift
  init_source=$(guest_source init)
  agent_source=$(guest_source agent/velmor-agent.c)
  # The protocol's C files: beside the agent in a folder that velmor init wrote, else the
  # repository's.
  protocol=$(dirname "$agent_source")
  [ -f "$protocol/velmor_protocol.h" ] || protocol=$repository_protocol
  if [ ! -f "$protocol/velmor_protocol.c" ]; then
    say "$dest has no guest/agent/velmor_protocol.c: make the folder with velmor init --example $example" >&2
    exit 1
  fi
  if ! command -v cpio >/dev/null 2>&1; then
    say "installing cpio"
    $SUDO "${apt_get[@]}" install -y --no-install-recommends cpio </dev/null >/dev/null
  fi
  have_cache || fetch
  have_runtime || fetch_runtime
  if ! command -v "$cross_compiler" >/dev/null 2>&1; then
    say "needs $cross_compiler for the run agent (Debian: gcc-arm-linux-gnueabihf with libc6-dev-armhf-cross; in the repository: bash scripts/install-deps.sh)" >&2
    exit 1
  fi
  stage=$(mktemp -d "${TMPDIR:-/tmp}/velmor-initramfs.XXXXXX")
  temporary+=("$stage")
  mkdir -p "$stage/bin" "$stage/lib/modules" "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp"
  cp "$cache/busybox" "$stage/bin/busybox"
  ln -s busybox "$stage/bin/sh"
  cp "$cache/libphy.ko" "$cache/smsc911x.ko" "$cache/virtio_mmio.ko" "$cache/virtio_blk.ko" \
    "$stage/lib/modules/"
  if [ $# -gt 0 ]; then
    for name in "$@"; do cp "$cache/$name" "$stage/lib/modules/"; done
    echo "$*" >"$stage/lib/modules/order"
  fi
  cp "$init_source" "$stage/init"
  cp -a "$cache/runtime/." "$stage/"
  # Static: the agent must run whatever state the guest's libraries are in.
  "$cross_compiler" -static -O2 -Wall -Wextra -I"$protocol" -o "$stage/bin/velmor-agent" \
    "$agent_source" "$protocol/velmor_protocol.c"
  chmod 755 "$stage/bin/busybox" "$stage/init" "$stage/bin/velmor-agent"
  (cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) |
    gzip -9 >"$dest/initramfs.cpio.gz.partial"
  mv "$dest/initramfs.cpio.gz.partial" "$dest/initramfs.cpio.gz"
}

copy_boot_files() {  # dest, files of the cache
  local dest=$1 name
  shift
  for name in "$@"; do
    cp "$cache/$name" "$dest/$name.partial"
    mv "$dest/$name.partial" "$dest/$name"
  done
  say "guest ready in $dest ($(cat "$cache/kernel-package" 2>/dev/null || echo kernel), busybox-static, gdbserver, velmor-agent)"
}

# vexpress-a9-linux: the armmp kernel, the board's device tree, its card's modules built in.
setup_vexpress_a9_linux() {
  make_initramfs "$1"
  copy_boot_files "$1" vmlinuz vexpress-v2p-ca9.dtb
}

# virt-linux: the same kernel and the virtio-net card's modules; QEMU makes the device tree.
setup_virt_linux() {
  make_initramfs "$1" "${virt_modules[@]}"
  copy_boot_files "$1" vmlinuz
}

"setup_${example//-/_}" "$dest"
