#!/usr/bin/env bash
# Builds board.bin, the raw image QEMU loads with -kernel, from board.S and board.ld with
# arm-none-eabi-gcc (Debian package gcc-arm-none-eabi). The built board.bin is kept in the
# repository, so machines without the compiler use it as it is.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v arm-none-eabi-gcc >/dev/null 2>&1; then
  echo "arm-none-eabi-gcc not found (Debian: gcc-arm-none-eabi); keeping the committed board.bin" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arm-none-eabi-gcc -mcpu=cortex-a9 -nostdlib -nostartfiles -Wl,--build-id=none -T board.ld \
  -o "$work/board.elf" board.S
arm-none-eabi-objcopy -O binary "$work/board.elf" board.bin
echo "built $(pwd)/board.bin ($(stat -c %s board.bin) bytes)"
