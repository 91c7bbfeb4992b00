#!/usr/bin/env bash
# Boots the example's real Linux guest (Debian's armhf kernel on vexpress-a9) with the velmor
# tool, then a second board of the same folder beside it ("linux2", its own adapter and
# addresses), shows its lines from the serial console and a ping from the host over the TAP device that
# the start assigned, builds the example's hello program with the cross compiler, runs it in the
# guest with `velmor run` (its output and exit status shown, and the time from build to output),
# then stops it. Last the quick boot of examples/virt-linux: a boot from scratch, a stop that
# saves the board's state, and a start that restores it, with both times. Where the machine
# cannot (no /dev/net/tun, no root) it says so and ends without failing.
#
#   bash scripts/run-linux-guest.sh BUILD_DIR     (BUILD_DIR holds tools/velmor)
#
# The TAP device lives in a network namespace of the script's own, as in run-example.sh: the
# machine's own adapters are never renamed or readdressed, and nothing of it outlives the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
velmor_program=$(cd "$1" && pwd)/tools/velmor
configuration=linux
boot_bound=120

say() { printf '\n== linux guest: %s\n' "$*"; }

if [ ! -x "$velmor_program" ]; then
  echo "run-linux-guest: no velmor tool at $velmor_program" >&2
  exit 1
fi
if [ ! -c /dev/net/tun ]; then
  say "skipped: this machine has no /dev/net/tun, so the guest can have no TAP device."
  echo "On a normal Linux machine: sudo modprobe tun; in a container: --device /dev/net/tun" \
    "--cap-add NET_ADMIN. Then this script boots Debian's kernel and pings it."
  exit 0
fi
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    say "skipped: the TAP device needs root, and there is no sudo here; run this script as root."
    exit 0
  fi
  SUDO=(sudo)
fi
for program in qemu-system-arm ping ip arm-linux-gnueabihf-gcc; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "run-linux-guest: needs $program (bash scripts/install-deps.sh)" >&2
    exit 1
  fi
done

example=$root/examples/vexpress-a9-linux
for file in vmlinuz vexpress-v2p-ca9.dtb initramfs.cpio.gz; do
  if [ ! -s "$example/$file" ]; then
    say "setting up the guest's files (Debian's kernel and busybox, a few tens of MB)"
    bash "$root/scripts/setup-linux-guest.sh"
    break
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-linux-guest.XXXXXX")
chmod 755 "$work"
cp -r "$example/." "$work/"
rm -f "$work/linux.stdout.txt" "$work/linux.stderr.txt" "$work"/*-serial.log
netns=""
cleanup() {
  local status=$?
  if [ -n "$netns" ]; then
    # Whatever still runs for the guest ends here, and the namespace takes its TAP device along.
    for pid in $("${SUDO[@]}" ip netns pids "$netns" 2>/dev/null); do
      "${SUDO[@]}" kill -9 "$pid" 2>/dev/null || true
    done
    "${SUDO[@]}" ip netns delete "$netns" 2>/dev/null || true
  fi
  "${SUDO[@]}" rm -rf "$work" 2>/dev/null || rm -rf "$work"
  exit $status
}
trap cleanup EXIT

if [ ${#SUDO[@]} -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "The TAP device needs root: sudo will ask for your password." >&2
fi
netns=velmor-linux-guest-$$
"${SUDO[@]}" ip netns add "$netns"
"${SUDO[@]}" ip netns exec "$netns" ip link set lo up
# Every command that touches the adapter runs as root in the guest's namespace.
in_netns() { "${SUDO[@]}" ip netns exec "$netns" "$@"; }
vroot() { in_netns "$velmor_program" -C "$work" "$@"; }

say "velmor start $configuration --wait 'velmor-guest:' (Debian's armmp kernel on QEMU vexpress-a9, its card on a TAP device)"
if ! line=$(vroot start "$configuration" --wait 'velmor-guest:' --timeout "$boot_bound"); then
  echo "run-linux-guest: the guest printed no line within ${boot_bound} s; what QEMU wrote:" >&2
  vroot errors "$configuration" >&2 || true
  exit 1
fi
line=$(printf '%s\n' "$line" | grep -a 'velmor-guest:' | head -n 1)
say "the guest's serial console (velmor log $configuration, from its first line)"
vroot log "$configuration" | grep -a -m 1 'Linux version' || true
echo "${line%$'\r'}"
# A command typed into a guest's shell through velmor console (a pipe); its answer must come back.
# dmesg -n 1: the kernel's late messages would otherwise cut into the answer's line.
console_echo() {
  local name=$1 answer
  say "velmor console $name: a command typed into the guest's shell"
  answer=$(printf 'dmesg -n 1; echo %s-console-$((6*7))\n' "$name" |
    vroot console "$name" --timeout 30 | tr -d '\r')
  if ! printf '%s\n' "$answer" | grep -qx "$name-console-42"; then
    echo "run-linux-guest: the shell of $name did not answer on the console; it sent:" >&2
    printf '%s\n' "$answer" >&2
    exit 1
  fi
  printf '%s\n' "$answer" | grep -a -- "$name-console"
}
console_echo "$configuration"

# The adapter that the start assigned, as it stored it in the configuration.
tap=$(vroot show "$configuration" | sed -n 's/^tap=//p' | head -n 1)
guest=$(echo "$line" | sed -n 's/.* up at \([0-9.]*\).*/\1/p')
say "velmor ip $configuration (the host side, $tap)"
vroot ip "$configuration"
say "ping from the host to the guest at $guest over $tap"
in_netns ping -c 3 -W 2 -I "$tap" "$guest"

# A program built on the host, run on the board: what an IDE does after each edit.
hello_source=$example/hello/hello.c
hello=$work/hello/hello
say "build, copy, run: arm-linux-gnueabihf-gcc -g -O2 -o hello hello.c; velmor run $configuration ./hello ..."
began=$(date +%s%N)
arm-linux-gnueabihf-gcc -g -O2 -o "$hello" "$hello_source"
built=$(date +%s%N)
status=0
vroot run "$configuration" "$hello" "built on the host" "it's here" || status=$?
ended=$(date +%s%N)
echo "exit status of hello in the guest: $status"
echo "edit to output: $(((ended - began) / 1000000)) ms (build $(((built - began) / 1000000)) ms," \
  "copy and run $(((ended - built) / 1000000)) ms)"
if [ "$status" -ne 0 ]; then
  echo "run-linux-guest: hello did not run in the guest" >&2
  exit 1
fi

# A second board of the same folder at once: its own adapter (the next free name), its own
# host address (tap_ip) and guest address (guest_ip= on its kernel command line), console and log.
second=linux2
say "velmor start $second --wait 'velmor-guest:' (beside $configuration)"
if ! line2=$(vroot start "$second" --wait 'velmor-guest:' --timeout "$boot_bound"); then
  echo "run-linux-guest: $second printed no line within ${boot_bound} s; what QEMU wrote:" >&2
  vroot errors "$second" >&2 || true
  exit 1
fi
line2=$(printf '%s\n' "$line2" | grep -a 'velmor-guest:' | head -n 1)
echo "${line2%$'\r'}"
tap2=$(vroot show "$second" | sed -n 's/^tap=//p' | head -n 1)
guest2=$(echo "$line2" | sed -n 's/.* up at \([0-9.]*\).*/\1/p')
say "velmor ps: both boards"
vroot ps
say "velmor ip $second (the host side, $tap2)"
vroot ip "$second"
say "ping each guest over its own adapter: $guest over $tap, $guest2 over $tap2"
in_netns ping -c 2 -W 2 -I "$tap" "$guest"
in_netns ping -c 2 -W 2 -I "$tap2" "$guest2"
console_echo "$second"
say "velmor stop $second: $configuration runs on"
vroot stop "$second"
in_netns ping -c 2 -W 2 -I "$tap" "$guest"
console_echo "$configuration"

say "velmor stop $configuration"
vroot stop "$configuration"
if [ -n "$(vroot ps)" ]; then
  echo "run-linux-guest: the guest still runs after velmor stop" >&2
  exit 1
fi

# Quick boot: the board of examples/virt-linux (quick_boot=1) booted from scratch, saved by the
# stop, and restored by the next start; both starts timed up to the board's ready line.
virt_example=$root/examples/virt-linux
if [ ! -s "$virt_example/vmlinuz" ] || [ ! -s "$virt_example/initramfs.cpio.gz" ]; then
  say "setting up the virt board's guest files"
  bash "$root/scripts/setup-linux-guest.sh" "$virt_example"
fi
virt_work=$work/virt-linux
mkdir -p "$virt_work"
cp -r "$virt_example/." "$virt_work/"
rm -f "$virt_work"/*.quick-* "$virt_work"/*-serial.log "$virt_work"/*.txt
vvirt() { in_netns "$velmor_program" -C "$virt_work" "$@"; }
ready_ms() { sed -n 's/^ *"line_ms": \([0-9]*\).*/\1/p' | head -n 1; }
say "velmor start virt --wait 'eth0 is up' (QEMU virt, quick_boot=1: a boot from scratch)"
cold=$(vvirt start virt --json --wait 'eth0 is up' --timeout "$boot_bound")
cold_ms=$(printf '%s\n' "$cold" | ready_ms)
echo "booted and ready in $cold_ms ms"
say "velmor stop virt: the board's state saved"
vvirt stop virt
say "velmor start virt --wait 'eth0 is up' (restored from the saved state)"
restored=$(vvirt start virt --json --wait 'eth0 is up' --timeout "$boot_bound")
printf '%s\n' "$restored" | grep -a -e '"boot"' -e '"line"'
restored_ms=$(printf '%s\n' "$restored" | ready_ms)
if ! printf '%s\n' "$restored" | grep -q '"boot": "restored"'; then
  echo "run-linux-guest: the virt board was not restored" >&2
  exit 1
fi
echo "boot from scratch: $cold_ms ms; restore: $restored_ms ms (ratio" \
  "$(awk -v r="$restored_ms" -v c="$cold_ms" 'BEGIN { printf "%.3f", r / c }'))"
say "velmor console virt: the restored board's shell"
answer=$(printf 'echo virt-console-$((6*7))\n' | vvirt console virt --timeout 30 | tr -d '\r')
printf '%s\n' "$answer" | grep -a -- 'virt-console-42' | tail -n 1
say "velmor stop --discard virt"
vvirt stop --discard virt
