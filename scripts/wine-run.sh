#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh 32|64 PROGRAM [ARGS...]. Each bitness has its
# own prefix under a temporary folder (VELMOR_WINEPREFIX_ROOT overrides the folder).
set -u
bits=$1
shift
root=${VELMOR_WINEPREFIX_ROOT:-${TMPDIR:-/tmp}/velmor-wine-$(id -u)}
if [ "$bits" = 64 ]; then export WINEARCH=win64; else export WINEARCH=win32; fi
export WINEPREFIX=$root/prefix$bits
export WINEDEBUG=-all
mkdir -p "$root"
if [ ! -f "$WINEPREFIX/.velmor-ready" ]; then
  # One set-up per prefix; concurrent test runs wait for it.
  exec 9>"$root/setup$bits.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.velmor-ready" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.velmor-ready"
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
