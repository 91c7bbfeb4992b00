#!/usr/bin/env bash
# Boots the example's real Linux guest (Debian's armhf kernel on vexpress-a9) with the velmor
# tool, shows its line from the serial console and a ping from the host over the TAP device that
# the start assigned, then stops it. Where the machine cannot (no /dev/net/tun, no root) it says
# so and ends without failing.
#
#   bash scripts/run-linux-guest.sh BUILD_DIR     (BUILD_DIR holds tools/velmor)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
velmor=$(cd "$1" && pwd)/tools/velmor
configuration=linux
boot_bound=120

say() { echo "== linux guest: $*"; }

if [ ! -x "$velmor" ]; then
  echo "run-linux-guest: no velmor tool at $velmor" >&2
  exit 1
fi
if [ ! -c /dev/net/tun ]; then
  say "skipped: this machine has no /dev/net/tun, so there can be no TAP device for the guest."
  say "On a machine with the tun module (modprobe tun) it boots Debian's kernel and answers ping."
  exit 0
fi
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    say "skipped: making and addressing the TAP device needs root, and there is no sudo here."
    say "Run this script as root to boot the guest."
    exit 0
  fi
  SUDO=(sudo)
fi
if ! command -v qemu-system-arm >/dev/null 2>&1 || ! command -v ping >/dev/null 2>&1; then
  echo "run-linux-guest: needs qemu-system-arm and ping (bash scripts/install-deps.sh)" >&2
  exit 1
fi

example=$root/examples/vexpress-a9-linux
for file in vmlinuz vexpress-v2p-ca9.dtb initramfs.cpio.gz; do
  if [ ! -s "$example/$file" ]; then
    say "setting up the guest's files (Debian's kernel and busybox, a few tens of MB)"
    bash "$root/scripts/setup-linux-guest.sh"
    break
  fi
done

# TAP devices by interface index: the ones that the start makes are removed again at the end;
# one that was there before (perhaps renamed by the start) stays.
tap_indexes() {
  local dev
  for dev in /sys/class/net/*; do
    [ -e "$dev/tun_flags" ] && cat "$dev/ifindex"
  done
  return 0
}
taps_before=" $(tap_indexes | tr '\n' ' ') "

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-linux-guest.XXXXXX")
chmod 755 "$work"
cp -r "$example/." "$work/"
rm -f "$work/stdout.txt" "$work/stderr.txt"
started=""
cleanup() {
  if [ -n "$started" ]; then "${SUDO[@]}" "$velmor" -C "$work" stop "$configuration" || true; fi
  local dev
  for dev in /sys/class/net/*; do
    if [ -e "$dev/tun_flags" ] && [[ $taps_before != *" $(cat "$dev/ifindex") "* ]]; then
      "${SUDO[@]}" ip link delete "$(basename "$dev")" 2>/dev/null || true
    fi
  done
  "${SUDO[@]}" rm -rf "$work"
}
trap cleanup EXIT

say "velmor start $configuration (Debian's armmp kernel on QEMU vexpress-a9)"
started=1
"${SUDO[@]}" "$velmor" -C "$work" start "$configuration"

line=""
for ((waited = 0; waited < boot_bound * 5; waited++)); do
  line=$(grep -a -m 1 'velmor-guest:' "$work/stdout.txt" 2>/dev/null || true)
  [ -n "$line" ] && break
  sleep 0.2
done
if [ -z "$line" ]; then
  echo "run-linux-guest: the guest printed no line within ${boot_bound} s; its console:" >&2
  tail -n 20 "$work/stdout.txt" >&2 || true
  echo "and QEMU's error output:" >&2
  cat "$work/stderr.txt" >&2 || true
  exit 1
fi
say "the serial console (stdout.txt) says:"
grep -a -m 1 'Linux version' "$work/stdout.txt" | sed 's/^/   /' || true
echo "   ${line%$'\r'}"

# The adapter that the start assigned, as it stored it in the configuration.
tap=$(sed -n "/^\[$configuration\]/,/^\[/s/^tap=//p" "$work/Emulator.ini" | tr -d '\r' | head -n 1)
guest=$(echo "$line" | sed -n 's/.* up at \([0-9.]*\).*/\1/p')
say "the host side, $tap:"
ip -br address show dev "$tap" | sed 's/^/   /'
say "ping from the host to the guest at $guest over $tap:"
"${SUDO[@]}" ping -c 3 -W 2 -I "$tap" "$guest" | sed 's/^/   /'

say "velmor stop $configuration"
"${SUDO[@]}" "$velmor" -C "$work" stop "$configuration"
started=""
