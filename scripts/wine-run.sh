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
# Wine ends its server the moment its last program does, and a program that connects right then
# loses it before it has run ("wine client error: ... recvmsg: Connection reset by peer", or
# Wine's loader "ShellExecuteEx failed: Internal error", which it may write on standard output).
# Such a run is made again; any other result stands. Both streams go through files so that the
# error can be recognised (Wine's own background programs may keep a pipe open for long, so a
# pipe to a reader here could wait on them).
errors=$(mktemp "${TMPDIR:-/tmp}/velmor-wine-stderr.XXXXXX")
output=$(mktemp "${TMPDIR:-/tmp}/velmor-wine-stdout.XXXXXX")
status=1
for attempt in 1 2 3; do
  wine "$@" >"$output" 2>"$errors"
  status=$?
  cat "$output"
  cat "$errors" >&2
  if [ "$status" -eq 0 ] ||
    ! grep -q -e 'wine client error' -e 'ShellExecuteEx failed: Internal error' "$errors" "$output"; then
    break
  fi
done
rm -f "$errors" "$output"
exit "$status"
