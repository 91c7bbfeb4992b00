#!/usr/bin/env bash
# Boards of the Linux example started at once in one folder against one board alone, in the
# same run: the wall time of COUNT parallel `velmor start --wait READY` (each a copy made with
# `velmor new --from`) against one board's `start --wait`, the memory of each board's emulator,
# and each board answering ping on its guest address and running `velmor run NAME ./hello`.
# Runs in a network namespace of its own (as root); every board's traffic stays in it.
#   bash bench/parallel_starts.sh [COUNT]     (default 16; VELMOR_BUILD: the Linux build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-16}
build=${VELMOR_BUILD:-$root/build/linux}
tool=$build/tools/velmor
ready='velmor-guest: eth0 is up'
example=$root/examples/vexpress-a9-linux

if [ "${VELMOR_BENCH_NETNS:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root (a network namespace with TAP adapters)" >&2; exit 1; }
  for file in vmlinuz initramfs.cpio.gz vexpress-v2p-ca9.dtb; do
    [ -e "$example/$file" ] || { echo "needs $example/$file: bash scripts/setup-linux-guest.sh" >&2; exit 1; }
  done
  [ -x "$tool" ] || { echo "needs the tool built in $build" >&2; exit 1; }
  exec unshare --net --mount env VELMOR_BENCH_NETNS=1 bash "$0" "$@"
fi

# The namespace's own view of its devices, and its loopback.
mount --make-rprivate /
mount -t sysfs sysfs /sys
ip link set lo up

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-parallel.XXXXXX")
stop_all() {
  for name in $("$tool" -C "$work" list | cut -f1); do "$tool" -C "$work" stop "$name" >/dev/null 2>&1 || true; done
}
trap 'stop_all; rm -rf "$work"' EXIT
cp -r "$example/." "$work/"
rm -f "$work"/*.log "$work"/*.console
arm-linux-gnueabihf-gcc -static -O2 -o "$work/hello/hello" "$example/hello/hello.c"
velmor() { "$tool" -C "$work" "$@"; }

names=(linux)
for i in $(seq 2 "$count"); do
  velmor new "b$i" --from linux >/dev/null
  names+=("b$i")
done

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(f\"{float(sys.argv[2]) - float(sys.argv[1]):.2f}\")" "$1" "$2"; }

echo "== one board: start --wait"
t0=$(now)
velmor start linux --wait "$ready" --timeout 300 >/dev/null
t1=$(now)
one=$(elapsed "$t0" "$t1")
velmor stop linux >/dev/null
rm -f "$work"/linux-serial.log
echo "one board: ${one} s"

echo "== $count boards at once: start --wait"
pids=()
t0=$(now)
for name in "${names[@]}"; do
  velmor start "$name" --wait "$ready" --timeout 600 >"$work/$name.start.txt" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "start of ${names[$i]} failed: $(cat "$work/${names[$i]}.start.txt")" >&2
  fi
done
t1=$(now)
all=$(elapsed "$t0" "$t1")
echo "$count boards: ${all} s"

# Each board: its adapter, its emulator's memory, ping on its guest address, a program run.
adapters=$(velmor ps --json | python3 -c '
import json, sys
for board in json.load(sys.stdin): print(board["name"], board["pid"])')
rss_total=0
pss_total=0
answered=0
ran=0
declare -A seen_adapter
for name in "${names[@]}"; do
  pid=$(echo "$adapters" | awk -v n="$name" '$1 == n {print $2}')
  [ -n "$pid" ] || { echo "$name does not run" >&2; failed=1; continue; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  rss_total=$((rss_total + rss))
  pss_total=$((pss_total + pss))
  adapter=$(velmor show "$name" --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["tap"])')
  if [ -z "$adapter" ]; then
    echo "$name runs with no adapter stored" >&2
    failed=1
    continue
  fi
  if [ -n "${seen_adapter[$adapter]:-}" ]; then
    echo "$name and ${seen_adapter[$adapter]} share the adapter $adapter" >&2
    failed=1
  fi
  seen_adapter[$adapter]=$name
  guest=$(velmor show "$name" --json | python3 -c '
import json, sys
for word in json.load(sys.stdin)["knlcmd"].split():
    if word.startswith("guest_ip="): print(word[len("guest_ip="):])')
  if ping -c 1 -W 10 "$guest" >/dev/null 2>&1; then answered=$((answered + 1)); else
    echo "$name ($guest on $adapter) does not answer ping" >&2
    failed=1
  fi
  if (cd "$work" && "$tool" -C "$work" run "$name" ./hello/hello) >"$work/$name.run.txt" 2>&1; then
    ran=$((ran + 1))
  else
    echo "velmor run $name ./hello/hello failed: $(cat "$work/$name.run.txt")" >&2
    failed=1
  fi
done

echo
echo "boards started at once: $count (each on its own adapter: ${#seen_adapter[@]} adapters)"
echo "answered ping: $answered, ran ./hello/hello: $ran"
echo "one board's start --wait: ${one} s; $count at once: ${all} s"
echo "ratio: $(python3 -c "import sys; print(f\"{float(sys.argv[1]) / float(sys.argv[2]):.2f}\")" "$all" "$one") (goal: at most 2)"
echo "memory per board: $((rss_total / count / 1024)) MiB resident, $((pss_total / count / 1024)) MiB proportional"
exit "$failed"
