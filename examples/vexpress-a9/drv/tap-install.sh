#!/bin/sh
# The adapter install tool on Linux: makes one persistent TAP device (default name Tap0, or the
# next free TapN when that exists) and brings its link up. Needs root (CAP_NET_ADMIN) and
# /dev/net/tun.
set -eu
if [ ! -c /dev/net/tun ]; then
  echo "tap-install: no /dev/net/tun: load the tun module (modprobe tun) or run where TAP devices are allowed" >&2
  exit 1
fi
name=${1:-Tap0}
base=${name%%[0-9]*}
n=0
while [ -e "/sys/class/net/$name" ]; do
  n=$((n + 1))
  name=$base$n
done
ip tuntap add dev "$name" mode tap
ip link set dev "$name" up
echo "tap-install: made TAP device $name"
