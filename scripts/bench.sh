#!/usr/bin/env bash
# Builds the profile benchmarks (Release) for Linux and 32-bit Windows, runs both one after the
# other (the Windows one under Wine, on Wine's profile functions) and prints, per workload and
# size, how many times faster Linux is, and the Linux dialog against the store's floor.
# Arguments go to both benchmark programs (e.g. --benchmark_filter=/1000/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

build=${VELMOR_BENCH_BUILD_PREFIX:-$root/build/bench}
benchmark_source=/var/cache/velmor/benchmark-src
# A prefix of its own that stays between runs (a fresh one costs a Wine start-up), and whose
# wineserver no test run shares.
export VELMOR_WINEPREFIX_ROOT=${VELMOR_WINEPREFIX_ROOT:-${TMPDIR:-/tmp}/velmor-bench-wine-$(id -u)}

configure() {  # build dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF \
    -DVELMOR_BENCHMARK_SOURCE_DIR="$benchmark_source" "$@" >/dev/null
}
configure "$build-linux"
configure "$build-i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake"
for name in linux i686; do
  echo "== build $name"
  cmake --build "$build-$name" --target velmor_profile_bench
done

results=$(mktemp -d "${TMPDIR:-/tmp}/velmor-bench.XXXXXX")
trap 'rm -rf "$results"' EXIT
echo "== run Linux"
(cd "$results" && "$build-linux/bench/velmor_profile_bench" --benchmark_out=linux.json \
  --benchmark_out_format=json "$@")
echo "== run Windows (i686, Wine)"
# A relative output path: Wine maps the working folder, not an absolute Linux path.
(cd "$results" && "$root/scripts/wine-run.sh" 32 "$build-i686/bench/velmor_profile_bench.exe" \
  --benchmark_out=windows.json --benchmark_out_format=json "$@")

python3 - "$results/linux.json" "$results/windows.json" <<'EOF'
import json
import statistics
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    """(workload, size) -> {"ms": median real time per iteration, counters...}"""
    runs, errors = {}, []
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration":
                continue
            workload, size = b["run_name"].split("/")[:2]
            if b.get("error_occurred"):
                errors.append(f'{b["run_name"]}: {b.get("error_message", "error")}')
                continue
            run = runs.setdefault((workload, int(size)), {"ms": [], "counters": {}})
            run["ms"].append(b["real_time"] * TO_MS[b["time_unit"]])
            for key in ("rewrites", "replacements", "file_reads"):
                if key in b:
                    run["counters"][key] = b[key]
    for run in runs.values():
        run["ms"] = statistics.median(run["ms"])
    return runs, errors


linux, linux_errors = load(sys.argv[1])
windows, windows_errors = load(sys.argv[2])
for where, errors in (("Linux", linux_errors), ("Windows", windows_errors)):
    for error in errors:
        print(f"{where} benchmark failed: {error}")


def ratio(a, b):
    return a / b if a and b else None


def fmt(value, suffix=""):
    if value is None:
        return "-"
    digits = 3 if value < 1 else 2 if value < 100 else 0
    return f"{value:.{digits}f}{suffix}"


print()
print(f'{"workload":<18} {"configs":>7} {"Linux ms":>10} {"Windows ms":>11} {"Linux faster":>13}'
      f' {"Linux reads":>12} {"rewrites/save":>14}')
keys = sorted(set(linux) | set(windows), key=lambda k: (k[0] == "floor", k[0], k[1]))
for workload, size in keys:
    if workload == "floor":
        continue
    l, w = linux.get((workload, size)), windows.get((workload, size))
    speedup = ratio(w and w["ms"], l and l["ms"])
    rewrites = ""
    if l and "rewrites" in l["counters"]:
        rewrites = (f'{l["counters"]["rewrites"]:g}'
                    f' (inode {l["counters"].get("replacements", float("nan")):g})')
    reads = l and l["counters"].get("file_reads")
    print(f'{workload:<18} {size:>7} {fmt(l and l["ms"]):>10} {fmt(w and w["ms"]):>11}'
          f' {fmt(speedup, "x"):>13} {"-" if reads is None else f"{reads:.0f}":>12} {rewrites:>14}')

print("(Linux reads: files the store read per iteration; rewrites: per save, counted with"
      " inotify, and in brackets how often the file's inode changed)")
print()
print(f'{"Linux dialog":<18} {"configs":>7} {"dialog ms":>10} {"floor ms":>11} {"dialog/floor":>13}')
for (workload, size) in sorted(k for k in linux if k[0] == "floor"):
    dialog = linux.get(("dialog", size))
    d = dialog and dialog["ms"]
    print(f'{"":<18} {size:>7} {fmt(d):>10} {fmt(linux[(workload, size)]["ms"]):>11}'
          f' {fmt(ratio(d, linux[(workload, size)]["ms"]), "x"):>13}')


def goal(text, value, target, at_least):
    if value is None:
        verdict = "not measured"
    else:
        verdict = "met" if (value >= target if at_least else value <= target) else "MISSED"
    bound = ">=" if at_least else "<="
    print(f"  {text:<48} {fmt(value):>8}  (goal {bound} {target:g})  {verdict}")


def speedup_at(workload, size=1000):
    l, w = linux.get((workload, size)), windows.get((workload, size))
    return ratio(w and w["ms"], l and l["ms"])


big_dialog = linux.get(("dialog", 1000))
big_floor = linux.get(("floor", 1000))
big_save = linux.get(("save", 1000))
print()
print("Goals (1000 configurations):")
goal("dialog: Linux times faster than Windows", speedup_at("dialog"), 50, True)
goal("dialog: Linux dialog / floor", ratio(big_dialog and big_dialog["ms"],
                                           big_floor and big_floor["ms"]), 3, False)
goal("dialog after save: Linux times faster", speedup_at("dialog_after_save"), 50, True)
goal("save: Linux times faster", speedup_at("save"), 10, True)
goal("save: rewrites of the file per save (Linux)",
     big_save and big_save["counters"].get("rewrites"), 1, False)
sys.exit(1 if linux_errors or windows_errors else 0)
EOF
