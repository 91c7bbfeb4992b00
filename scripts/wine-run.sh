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
# The server that wine starts on its own ends the moment its last program does; a program of a
# parallel test that connects right then loses it ("recvmsg: Connection reset by peer"). So
# one server per prefix outlives a pause between programs and takes every connection (a call
# while one runs ends at once, status 2). Neither it nor Wine's own background programs, which
# live as long as it does, may hold this script's files: not a lock, and no pipe that a test
# or ctest reads to its end; so a new server gets those programs started here, with none.
keep_server() {
  (
    exec 8>"$root/server$bits.lock"
    flock 8
    me=$BASHPID
    for fd in $(ls "/proc/$me/fd"); do
      if [ "$fd" -gt 2 ] && [ "$fd" != 8 ]; then eval "exec $fd>&-"; fi
    done
    exec </dev/null >/dev/null 2>&1
    if wineserver -p120 8>&-; then wine cmd.exe /c exit 8>&-; fi
  ) || true
}
if [ ! -f "$WINEPREFIX/.velmor-ready" ]; then
  # One set-up per prefix; concurrent test runs wait for it.
  exec 9>"$root/setup$bits.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.velmor-ready" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
    keep_server
    touch "$WINEPREFIX/.velmor-ready"
  fi
  flock -u 9
  exec 9>&-
fi
keep_server
exec wine "$@"
