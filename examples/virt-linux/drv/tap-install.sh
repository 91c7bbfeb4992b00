#!/bin/sh
# tap-install.sh: the adapter install tool of this working directory on Linux. It adds one
# persistent TAP device, named tapN after the first free number, and sets its link up, so the
# host side is up before the emulator attaches (the library then renames and addresses it).
# Needs root (or CAP_NET_ADMIN). Parameters: none.
PATH=$PATH:/sbin:/usr/sbin
n=0
while [ -e "/sys/class/net/tap$n" ]; do n=$((n + 1)); done
ip tuntap add dev "tap$n" mode tap || exit 1
ip link set dev "tap$n" up
