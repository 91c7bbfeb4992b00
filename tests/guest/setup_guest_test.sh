#!/usr/bin/env bash
# setup_guest_test.sh VELMOR SCRIPT: the Linux guest's set-up fills the folder it is run for,
# from that folder's own guest sources, and never the repository's example:
#   - run in a folder that `velmor init --example vexpress-a9-linux` made, it fills that folder;
#   - with DEST it fills DEST, from DEST's guest/ (its init script reaches the initramfs);
#   - installed (no repository beside it), in a folder without the example, it refuses and names
#     velmor init;
#   - check then finds the guest's files.
# The set-up's packages come from its cache: without the cache (the set-up has never run on this
# machine) the test skips with exit 77, as it does without the cross compiler.
set -uo pipefail
velmor=$1
script=$2
repository_example=$(cd "$(dirname "$script")/../examples/vexpress-a9-linux" && pwd)

skip() {
  if [ "${VELMOR_REQUIRE_ALL:-}" = 1 ]; then
    echo "required but missing: $1" >&2
    exit 1
  fi
  echo "skipped: $1" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
if [ -n "${VELMOR_GUEST_CACHE:-}" ]; then
  cache=$VELMOR_GUEST_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/velmor/linux-guest
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmor/linux-guest
fi
for file in vmlinuz vexpress-v2p-ca9.dtb busybox libphy.ko smsc911x.ko virtio_mmio.ko virtio_blk.ko \
  runtime/usr/bin/gdbserver; do
  [ -e "$cache/$file" ] || skip "the set-up's cache $cache (bash scripts/setup-linux-guest.sh fills it)"
done
for program in arm-linux-gnueabihf-gcc cpio gzip; do
  command -v "$program" >/dev/null || skip "$program (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What the repository's example holds now: the set-up must leave it as it is.
picture() { (cd "$repository_example" && find . -type f -newer "$work/.start" -print | sort); }
touch "$work/.start"
sleep 1

guest_of() {  # folder marker: a folder of the example whose init script carries marker
  "$velmor" -C "$1" init --example vexpress-a9-linux >/dev/null || fail "velmor init in $1"
  echo "# $2" >>"$1/guest/init"
}
holds_marker() {  # folder marker
  # Counted, not -q: grep must read it all, or gzip's broken pipe would fail the pipeline.
  [ "$(gzip -dc "$1/initramfs.cpio.gz" | grep -ac "# $2")" -gt 0 ] ||
    fail "the initramfs of $1 lacks its own guest/init ($2)"
}

# In the folder itself, no DEST.
guest_of "$work/mine" marker-of-mine
(cd "$work/mine" && bash "$script" >"$work/mine.log" 2>&1) || fail "set-up in the folder: $(cat "$work/mine.log")"
for file in vmlinuz vexpress-v2p-ca9.dtb initramfs.cpio.gz; do
  [ -s "$work/mine/$file" ] || fail "the set-up run in $work/mine did not make $file there"
done
holds_marker "$work/mine" marker-of-mine
check=$("$velmor" -C "$work/mine" check linux 2>&1)
! grep -q -e "vmlinuz" -e "initramfs" -e "dtb" <<<"$check" || fail "check after the set-up: $check"

# DEST, from another folder.
guest_of "$work/other" marker-of-other
(cd "$work/mine" && bash "$script" "$work/other" >"$work/other.log" 2>&1) ||
  fail "set-up with DEST: $(cat "$work/other.log")"
holds_marker "$work/other" marker-of-other
holds_marker "$work/mine" marker-of-mine

[ -z "$(picture)" ] || fail "the set-up changed the repository's example: $(picture)"

# Installed: no repository beside the script, and a folder that is no example's.
mkdir -p "$work/share/velmor" "$work/empty"
cp "$script" "$work/share/velmor/"
status=0
refusal=$(cd "$work/empty" && bash "$work/share/velmor/$(basename "$script")" 2>&1) || status=$?
[ "$status" = 1 ] || fail "the installed set-up in a folder without the example ended with $status: $refusal"
grep -q "velmor init --example vexpress-a9-linux" <<<"$refusal" || fail "the refusal names no velmor init: $refusal"
[ -z "$(ls -A "$work/empty")" ] || fail "the refused set-up wrote into the folder"
echo "the set-up filled the folder it was run for, and DEST, from their own guest sources"
