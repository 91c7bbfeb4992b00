#!/usr/bin/env bash
# The main job: installs what is needed, builds the velmor tool, copies the example working
# directory examples/vexpress-a9 into a fresh folder, starts its configuration "demo" (QEMU
# booting the board program on vexpress-a9, its serial line a socket whose output QEMU keeps in
# demo-serial.log), waits for the board's line, shows its serial output, the configuration and
# its TAP adapter's address, and stops the emulator again.
#
# The TAP adapter needs root and /dev/net/tun; the script uses sudo when it is not root. The
# adapter lives in a network namespace of the script's own, so the machine's own adapters are
# never renamed or readdressed, and nothing of it outlives the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

say() { printf '\n== %s\n' "$*"; }

bash scripts/install-deps.sh
build=${VELMOR_BUILD_ROOT:-$root/build}/linux
say "building the velmor tool in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmor_tool -j "$(nproc 2>/dev/null || echo 2)"
velmor_program=$build/tools/velmor

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-example.XXXXXX")
chmod 755 "$work"
cp -r "$root/examples/vexpress-a9/." "$work/"
say "the example working directory: $work"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
netns=""
cleanup() {
  local status=$?
  if [ -n "$netns" ]; then
    # Whatever still runs for the example ends here, and the namespace takes its adapter along.
    for pid in $($SUDO ip netns pids "$netns" 2>/dev/null); do $SUDO kill -9 "$pid" 2>/dev/null || true; done
    $SUDO ip netns delete "$netns" 2>/dev/null || true
  fi
  $SUDO rm -rf "$work" 2>/dev/null || rm -rf "$work"
  exit $status
}
trap cleanup EXIT

velmor() { "$velmor_program" -C "$work" "$@"; }

say "velmor list"
velmor list
say "velmor show demo"
velmor show demo

if [ ! -c /dev/net/tun ]; then
  cat >&2 <<'EOF'

This machine has no /dev/net/tun, so the example's board cannot have its TAP network adapter
and QEMU would refuse to start it. To run the example:
  - on a normal Linux machine: sudo modprobe tun, then run this script again;
  - in a container: start it with --device /dev/net/tun --cap-add NET_ADMIN (or --privileged).
What can be seen without it: velmor -C DIR cmdline demo (the QEMU command line) and
velmor -C DIR check demo (what would stop the start).
EOF
  velmor cmdline demo || true
  exit 1
fi
if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
  echo "The TAP adapter needs root: sudo will ask for your password." >&2
fi

netns=velmor-example-$$
$SUDO ip netns add "$netns"
$SUDO ip netns exec "$netns" ip link set lo up
# Every command that touches the adapter runs as root in the example's namespace.
vroot() { $SUDO ip netns exec "$netns" "$velmor_program" -C "$work" "$@"; }

say "velmor check demo"
vroot check demo
say "velmor cmdline demo"
vroot cmdline demo

say "velmor start demo"
vroot start demo

say "velmor wait demo 'Hello from the emulated board' (its serial line, from the first line)"
if ! vroot wait demo "Hello from the emulated board" --timeout 10; then
  echo "the board wrote no line within 10 s; what QEMU wrote:" >&2
  vroot errors demo >&2 || true
  exit 1
fi
say "velmor log demo"
vroot log demo

say "velmor show demo (the adapter is now stored with it)"
vroot show demo
say "velmor ip demo"
vroot ip demo
say "velmor ps"
vroot ps

say "velmor stop demo"
vroot stop demo
if [ -n "$(vroot ps)" ]; then
  echo "the emulator still runs after velmor stop" >&2
  exit 1
fi

if [ -f "$root/scripts/run-linux-guest.sh" ]; then
  say "a Linux guest: scripts/run-linux-guest.sh"
  bash "$root/scripts/run-linux-guest.sh" "$build"
fi
say "done: the emulator is stopped and the example folder is removed"
