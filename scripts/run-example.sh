#!/usr/bin/env bash
# The main job: builds the Linux library and the velmor tool, and runs the tool on the example
# working directory in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
build=${VELMOR_BUILD_ROOT:-$root/build}/linux
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmor_tool -j "$(nproc 2>/dev/null || echo 2)"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmor-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/." "$work/"
"$build/tools/velmor" --dir "$work" list
