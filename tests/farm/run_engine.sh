#!/usr/bin/env bash
# run_engine.sh ENGINE VELMOR EXAMPLE_DIR NAME: exports configuration NAME of an example with the
# built tool and has the engine run it, in a network namespace of its own (only loopback and the
# board's TAP device, which QEMU makes there, exist: nothing leaves this host).
#   lava     lava-run, the worker's own dispatcher, runs the job with a qemu device made from
#            lava-server's device-type templates; the job must pass, and the job log show the
#            board's line: the Linux guest's "eth0 is up" and its smoke test, or the bare-metal
#            board's greeting.
#   labgrid  pytest with labgrid's plugin on the environment: QEMUDriver switches the board on,
#            ShellDriver runs "uname -m" (the Linux guest), or the console shows the bare-metal
#            board's greeting.
# Exit 77 (skipped) when something it needs is missing, unless VELMOR_REQUIRE_ALL=1.
set -uo pipefail
engine=$1
velmor=$2
example=$3
name=$4
here=$(cd "$(dirname "$0")" && pwd)
templates=${VELMOR_LAVA_TEMPLATES:-/var/cache/velmor/lava-server/device-types}
# Debian's Python, where the engines' packages are (not whatever python3 comes first).
python=/usr/bin/python3

skip() {
  if [ "${VELMOR_REQUIRE_ALL:-}" = 1 ]; then
    echo "required but missing: $1" >&2
    exit 1
  fi
  echo "skipped: $1 (scripts/install-deps.sh installs it)" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "root (the board's TAP device and a network namespace)"
command -v unshare >/dev/null || skip "unshare"
[ -e /dev/net/tun ] || skip "/dev/net/tun"
command -v qemu-system-arm >/dev/null || skip "qemu-system-arm"
if [ "$name" = linux ]; then
  for file in vmlinuz initramfs.cpio.gz vexpress-v2p-ca9.dtb; do
    [ -f "$example/$file" ] || skip "the Linux guest's $file (scripts/setup-linux-guest.sh)"
  done
fi
case $engine in
  lava)
    command -v lava-run >/dev/null || skip "lava-run (Debian package lava-dispatcher)"
    [ -f "$templates/qemu.jinja2" ] || skip "lava-server's device-type templates in $templates"
    ;;
  labgrid)
    $python -c 'import labgrid, pytest' 2>/dev/null || skip "python3-labgrid and python3-pytest"
    ;;
  *)
    echo "unknown engine $engine" >&2
    exit 2
    ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-farm-$engine.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A working directory of our own, a copy of the example's: the export reads its catalog and
# files from there.
cp -r "$example/." "$work/"
# The board's adapter: a name of this run's own, made by QEMU inside the namespace.
tap="vf$$"
tap=${tap:0:15}
sed -i "/^\[$name\]/,/^\[/ s/^tap=.*/tap=$tap/" "$work/Emulator.ini"
# The jobs run as exported: an image the start would make, the export makes too.
# The line a board without a shell greets with (its ready_text).
ready_text=$(sed -n "/^\[$name\]/,/^\[/ s/^ready_text=//p" "$work/Emulator.ini")

# In the namespace: loopback up, nothing else; the engine gets at most this long.
limit=240
in_namespace() {
  timeout --kill-after=10 "$limit" unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

if [ "$engine" = lava ]; then
  "$velmor" -C "$work" export lava "$name" --output "$work/job.yaml" || exit 1
  # A server would refuse a job its schema does not take; lava-run alone does not check that.
  $python - "$work/job.yaml" <<'PY' || exit 1
import sys, yaml
from lava_common.schemas import validate
validate(yaml.safe_load(open(sys.argv[1], encoding="utf-8")), strict=True)
PY
  $python "$here/render_device.py" "$templates" "$work/job.yaml" "$work/device.yaml" || exit 1
  echo "dispatcher_ip: 127.0.0.1" >"$work/dispatcher.yaml"
  job_id="velmor$$"
  in_namespace lava-run --job-id "$job_id" --output-dir "$work/output" \
    --device "$work/device.yaml" --dispatcher "$work/dispatcher.yaml" "$work/job.yaml" \
    >"$work/job.log" 2>&1
  status=$?
  failed=""
  [ $status -eq 0 ] || failed="lava-run ended with $status"
  if [ "$name" = linux ]; then
    line='velmor-guest: eth0 is up at'
    grep -q '"case": "echo", "definition": "0_velmor-smoke", [^}]*"result": "pass"' "$work/job.log" ||
      failed="${failed:-the smoke test did not pass}"
  else
    line='Hello from the emulated board'
  fi
  grep -q "\"$line" "$work/job.log" || failed="${failed:-no line '$line' in the job log}"
  grep -q '"case": "job", "definition": "lava", "result": "pass"' "$work/job.log" ||
    failed="${failed:-the job did not pass}"
  if [ -n "$failed" ]; then
    echo "LAVA: $failed; the job log:" >&2
    cut -c1-400 "$work/job.log" | tail -60 >&2
    exit 1
  fi
  grep -o "\"$line[^\"]*" "$work/job.log" | head -1
  echo "LAVA: the job of the exported configuration '$name' passed"
else
  "$velmor" -C "$work" export labgrid "$name" --output "$work/env.yaml" || exit 1
  if grep -q '^      ShellDriver:' "$work/env.yaml"; then
    test_file=test_labgrid_shell.py
    passed="reached the shell and saw armv7l"
  else
    test_file=test_labgrid_greeting.py
    passed="showed the greeting '$ready_text' on its console"
  fi
  cd "$work" || exit 1
  export VELMOR_READY_TEXT=$ready_text
  in_namespace $python -m pytest -p no:cacheprovider -q -rA \
    --lg-env "$work/env.yaml" "$here/$test_file" >"$work/pytest.log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    echo "labgrid: pytest ended with $status:" >&2
    tail -60 "$work/pytest.log" >&2
    exit 1
  fi
  tail -3 "$work/pytest.log"
  echo "labgrid: the exported environment $passed"
fi
