#!/usr/bin/env bash
# Checks the installed forms of the three builds (test.sh runs it after the suite, on its build
# folders; nothing is rebuilt that is up to date):
#  - `cmake --install` of each build into a temporary prefix: its files, the Linux SONAME, the
#    DLL's version resource and `velmor --version`;
#  - the consumer of tests/package/consumer built against each prefix: by find_package, and on
#    Linux by pkg-config too; for the Windows builds cross-built (find_package, and the plain
#    compiler line against the import library) and run under Wine;
#  - the packages of scripts/package.sh: the ZIPs' contents (the examples in their Windows form,
#    the README's quick start), their DLL's exports and their tool run from the unpacked ZIP
#    (velmor.exe init, then check naming what Wine lacks, and the README's commands); the .deb's
#    contents, its library's exports and dependencies; the .deb installed, `velmor --help`,
#    check naming the installed guest set-up, and the consumer used against it, and removed
#    again.
# A check that lacks what it needs (Wine, root) is skipped with the reason, or fails with
# VELMOR_REQUIRE_ALL=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VELMOR_BUILD_ROOT:-$root/build}
consumer_src=$root/tests/package/consumer

fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}
missing() {  # reason: true when the check may go on
  if [ "${VELMOR_REQUIRE_ALL:-}" = 1 ]; then fail "required but missing: $1"; fi
  echo "package test: skipped: $1"
  return 1
}
expect_files() {  # folder, relative paths...
  local dir=$1
  shift
  for f in "$@"; do [ -e "$dir/$f" ] || fail "$dir lacks $f"; done
}
# The consumer saves one configuration in a fresh working folder and lists and loads it back.
run_consumer() {  # label, command...
  local label=$1
  shift
  local work
  work=$(mktemp -d "$tmp/work.XXXXXX")
  local output
  output=$("$@" "$work" 2>&1 | tr -d '\r') || fail "$label: the consumer failed: $output"
  case $output in
    *"velmor $version: saved, listed and loaded consumer-board"*) ;;
    *) fail "$label: unexpected consumer output: $output" ;;
  esac
  grep -q '^\[consumer-board\]' "$work/Emulator.ini" || fail "$label: no configuration in the file"
  echo "package test: $label: ok"
}
cmake_consumer() {  # binary folder, cmake arguments...: configures and builds the consumer
  local dir=$1
  shift
  cmake -S "$consumer_src" -B "$dir" -G Ninja "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1
}
consumer_flags=(-std=c11 -Wall -Wextra -Wpedantic -Werror)
# The names a packaged library must export, and no others: those of velmor.def.
def_exports=$(sed -n '/^EXPORTS/,$p' "$root/velmor.def" | sed 1d | tr -d ' \t\r' | grep . | sort)
expect_exports() {  # label, exported names (one a line)
  [ "$(sort <<<"$2")" = "$def_exports" ] || fail "$1 does not export the names of velmor.def: $2"
}

for name in linux i686 x86_64; do
  [ -f "$build/$name/CMakeCache.txt" ] || fail "no build in $build/$name (run scripts/test.sh)"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/linux/CMakeCache.txt")
major=${version%%.*}
[ -n "$version" ] || fail "no project version in $build/linux"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmor-package.XXXXXX")
chmod 755 "$tmp"  # apt's download user reads the .deb from here
deb_installed=""
cleanup() {
  if [ -n "$deb_installed" ]; then
    apt-get -o DPkg::Lock::Timeout=900 purge -y -q velmor </dev/null >/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- Linux: cmake --install, find_package, pkg-config ---
prefix=$tmp/linux
cmake --install "$build/linux" --prefix "$prefix" >/dev/null
expect_files "$prefix" include/Velmor.h include/velmor_version.h bin/velmor \
  lib/libvelmor.so lib/libvelmor.so."$major" lib/libvelmor.so."$version" \
  lib/cmake/Velmor/VelmorConfig.cmake lib/cmake/Velmor/VelmorConfigVersion.cmake \
  lib/pkgconfig/velmor.pc
soname=$(objdump -p "$prefix/lib/libvelmor.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvelmor.so.$major" ] || fail "SONAME is '$soname', not libvelmor.so.$major"
[ "$("$prefix/bin/velmor" --version)" = "velmor $version" ] || fail "installed velmor --version"
"$prefix/bin/velmor" --help >/dev/null || fail "installed velmor --help"

cmake_consumer "$tmp/linux-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DVELMOR_WANTED_VERSION="$version" ||
  fail "linux find_package consumer did not build, see: $(cat "$tmp/linux-cmake.log")"
run_consumer "linux find_package" "$tmp/linux-cmake/consumer"
# VelmorConfigVersion.cmake: the next major version is not this one.
if cmake_consumer "$tmp/linux-next" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVELMOR_WANTED_VERSION="$((major + 1)).0"; then
  fail "find_package accepted version $((major + 1)).0 from version $version"
fi

pc_flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs velmor)
pc_libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir velmor)
[ "$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion velmor)" = "$version" ] ||
  fail "velmor.pc carries another version"
# shellcheck disable=SC2086  # the flags are words
cc "${consumer_flags[@]}" "$consumer_src/consumer.c" $pc_flags -o "$tmp/consumer-pc" ||
  fail "linux pkg-config consumer did not build"
run_consumer "linux pkg-config" env LD_LIBRARY_PATH="$pc_libdir" "$tmp/consumer-pc"

# --- Windows: cmake --install, consumers cross-built against the import library, under Wine ---
have_wine=""
if command -v wine >/dev/null 2>&1; then have_wine=1; else missing "Wine" || true; fi
for name in i686 x86_64; do
  if [ "$name" = i686 ]; then bits=32; else bits=64; fi
  triple=$name-w64-mingw32
  prefix=$tmp/$name
  cmake --install "$build/$name" --prefix "$prefix" >/dev/null
  expect_files "$prefix" bin/Velmor.dll bin/velmor.exe include/Velmor.h include/velmor_version.h \
    lib/libVelmor.dll.a lib/velmor.def lib/cmake/Velmor/VelmorConfig.cmake \
    lib/cmake/Velmor/VelmorConfigVersion.cmake README.txt
  # The version resource that Windows shows in the DLL's properties (UTF-16 strings).
  file_version=$(strings -el "$prefix/bin/Velmor.dll" | grep -A1 -x FileVersion | sed -n 2p)
  [ "$file_version" = "$version" ] || fail "$name Velmor.dll FileVersion is '$file_version'"
  cmake_consumer "$tmp/$name-cmake" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$name-mingw.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DVELMOR_WANTED_VERSION="$version" ||
    fail "$name find_package consumer did not build, see: $(cat "$tmp/$name-cmake.log")"
  "$triple-gcc-posix" "${consumer_flags[@]}" "$consumer_src/consumer.c" -I"$prefix/include" \
    -L"$prefix/lib" -lVelmor -o "$tmp/$name-consumer-direct.exe" ||
    fail "$name consumer did not link against the import library"
  [ -n "$have_wine" ] || continue
  wine_run() { WINEPATH=$prefix/bin "$root/scripts/wine-run.sh" "$bits" "$@"; }
  run_consumer "$name find_package, Wine" wine_run "$tmp/$name-cmake/consumer.exe"
  run_consumer "$name import library, Wine" wine_run "$tmp/$name-consumer-direct.exe"
  tool_version=$("$root/scripts/wine-run.sh" "$bits" "$prefix/bin/velmor.exe" --version | tr -d '\r')
  [ "$tool_version" = "velmor $version" ] || fail "$name velmor.exe --version: $tool_version"
done

# --- Packages: the ZIPs and the .deb of the documented command ---
packages=$tmp/packages
bash "$root/scripts/package.sh" "$packages" >/dev/null
for bits in 32 64; do
  zip=$packages/Velmor-$version-win$bits.zip
  [ -f "$zip" ] || fail "no $zip"
  top=Velmor-$version-win$bits
  listing=$(python3 -m zipfile -l "$zip")
  for f in bin/Velmor.dll bin/velmor.exe include/Velmor.h lib/velmor.def lib/libVelmor.dll.a \
    README.txt examples/vexpress-a9/Emulator.ini examples/vexpress-a9/drv/README.txt \
    examples/vexpress-a9/board/board.bin examples/vexpress-a9-linux/Emulator.ini \
    examples/vexpress-a9-linux/drv/README.txt scripts/setup-linux-guest.sh; do
    grep -q "^$top/$f " <<<"$listing" || fail "$zip lacks $top/$f"
  done
  # The examples are in their Windows form: no Linux adapter tool, the Windows programs named.
  ! grep -q "^$top/examples/.*\.sh " <<<"$listing" || fail "$zip holds a Linux adapter tool"
  python3 -m zipfile -e "$zip" "$tmp/unzip$bits"
  unzipped=$tmp/unzip$bits/$top
  for line in exec=qemu-system-arm.exe tool=qemu-img.exe exec=tapinstall.exe; do
    grep -q "^$line"$'\r'"\?\$" "$unzipped/examples/vexpress-a9/Emulator.ini" ||
      fail "the example of $zip does not name $line"
  done
  # The README's quick start: which QEMU, where exec points, the TAP driver and drv\, check.
  for text in "Windows quick start" "QEMU for Windows" '"exec" of [arm_qemu]' tapinstall.exe \
    'drv\README.txt' "velmor.exe check demo" "no problem found"; do
    grep -qF "$text" "$unzipped/README.txt" || fail "README.txt of $zip does not say $text"
  done
  # Windows' own readers want CR LF at every line end.
  if grep -q $'[^\r]$\|^$' "$unzipped/README.txt"; then
    fail "README.txt of $zip has lines that do not end in CR LF"
  fi
  if [ "$bits" = 32 ]; then objdump=i686-w64-mingw32-objdump; else objdump=x86_64-w64-mingw32-objdump; fi
  expect_exports "Velmor.dll of $zip" "$("$objdump" -p "$tmp/unzip$bits/$top/bin/Velmor.dll" |
    sed -n '/Ordinal\/Name Pointer/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')"
  [ -n "$have_wine" ] || continue
  # The unpacked ZIP alone runs: the DLL needs nothing beside it.
  tool_version=$("$root/scripts/wine-run.sh" "$bits" "$tmp/unzip$bits/$top/bin/velmor.exe" \
    --version | tr -d '\r')
  [ "$tool_version" = "velmor $version" ] || fail "velmor.exe from $zip: $tool_version"
  # velmor.exe init from the unpacked ZIP writes its example; check then names exactly what
  # Wine lacks: QEMU for Windows, its image tool and the TAP-Windows installer.
  work=$(mktemp -d "$tmp/init$bits.XXXXXX")
  (cd "$work" && "$root/scripts/wine-run.sh" "$bits" "$unzipped/bin/velmor.exe" init >/dev/null) ||
    fail "velmor.exe init from $zip"
  cmp -s "$work/Emulator.ini" "$unzipped/examples/vexpress-a9/Emulator.ini" ||
    fail "velmor.exe init of $zip wrote another catalog than its example"
  status=0
  check=$(cd "$work" && "$root/scripts/wine-run.sh" "$bits" "$unzipped/bin/velmor.exe" check demo |
    tr -d '\r') || status=$?
  [ "$status" != 0 ] || fail "velmor.exe check demo after init found nothing missing"
  [ "$(grep -c '^error: ' <<<"$check")" = 3 ] || fail "velmor.exe check demo after init: $check"
  for missing_file in qemu-system-arm.exe qemu-img.exe tapinstall.exe; do
    grep -q "^error: .*$missing_file" <<<"$check" || fail "check after init does not name $missing_file: $check"
  done
  # The README's way to a board without an SD card: its command, as it gives it, leaves check
  # nothing to say about the image.
  sd_command=$(grep -o 'velmor.exe set demo sd_sz=0[^)]*' "$unzipped/README.txt" | tr -d '\r' | head -n 1)
  [ -n "$sd_command" ] || fail "README.txt of $zip gives no command for a board without an SD card"
  # shellcheck disable=SC2086  # the README's words
  (cd "$work" && "$root/scripts/wine-run.sh" "$bits" "$unzipped/bin/velmor.exe" ${sd_command#velmor.exe } \
    >/dev/null) || fail "$sd_command from README.txt of $zip"
  check=$(cd "$work" && "$root/scripts/wine-run.sh" "$bits" "$unzipped/bin/velmor.exe" check demo |
    tr -d '\r') || true
  ! grep -q -e "sd_" -e "qemu-img" <<<"$check" || fail "check after '$sd_command': $check"
done
echo "package test: ZIPs: ok"

deb=$packages/velmor_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/lib/libvelmor.so ./usr/lib/libvelmor.so."$major" ./usr/include/Velmor.h \
  ./usr/bin/velmor ./usr/lib/cmake/Velmor/VelmorConfig.cmake ./usr/lib/pkgconfig/velmor.pc \
  ./usr/share/velmor/setup-linux-guest.sh; do
  grep -q " $f\( \|$\)" <<<"$contents" || fail "$deb lacks $f"
done
dpkg-deb -x "$deb" "$tmp/undeb"
expect_exports "libvelmor.so of $deb" \
  "$(nm -D --defined-only "$tmp/undeb/usr/lib/libvelmor.so.$major" | awk '{ print $3 }')"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libstdc++6; do
  grep -q "\b$dep\b" <<<"$depends" || fail "$deb does not depend on $dep ($depends)"
done

if [ "$(id -u)" -ne 0 ]; then
  missing "root, to install $deb" || exit 0
fi
# apt-get installs it with dpkg, waiting for the package lock other installs may hold.
deb_installed=1
apt-get -o DPkg::Lock::Timeout=900 install -y -q --reinstall --no-install-recommends "$deb" \
  </dev/null >"$tmp/apt.log" 2>&1 || fail "$deb did not install: $(cat "$tmp/apt.log")"
dpkg-query -W -f='${Status} ${Version}\n' velmor | grep -q "install ok installed $version" ||
  fail "velmor $version is not installed after the install"
[ "$(command -v velmor)" = /usr/bin/velmor ] || fail "velmor is not /usr/bin/velmor"
velmor --help >/dev/null || fail "velmor --help from the .deb"
# The Linux example's guest files: check names the installed set-up for the folder.
guest_folder=$(mktemp -d "$tmp/guest.XXXXXX")
velmor -C "$guest_folder" init --example vexpress-a9-linux >/dev/null || fail "velmor init of the Linux example from the .deb"
guest_check=$(velmor -C "$guest_folder" check linux 2>&1) || true
grep -qF "bash /usr/share/velmor/setup-linux-guest.sh $guest_folder" <<<"$guest_check" ||
  fail "check of the Linux example does not name the installed set-up: $guest_check"
[ "$(velmor --version)" = "velmor $version" ] || fail "velmor --version from the .deb"
(
  # Only what the system finds by itself.
  unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
  cmake_consumer "$tmp/deb-cmake" -DVELMOR_WANTED_VERSION="$version" ||
    fail "find_package consumer against the .deb did not build: $(cat "$tmp/deb-cmake.log")"
  grep -q '^Velmor_DIR:PATH=/usr/lib/cmake/Velmor$' "$tmp/deb-cmake/CMakeCache.txt" ||
    fail "find_package did not take the installed /usr/lib/cmake/Velmor"
  run_consumer "deb find_package" "$tmp/deb-cmake/consumer"
  # shellcheck disable=SC2046  # the flags are words
  cc "${consumer_flags[@]}" "$consumer_src/consumer.c" $(pkg-config --cflags --libs velmor) \
    -o "$tmp/deb-consumer-pc" || fail "pkg-config consumer against the .deb did not build"
  run_consumer "deb pkg-config" "$tmp/deb-consumer-pc"
)
apt-get -o DPkg::Lock::Timeout=900 purge -y -q velmor </dev/null >"$tmp/apt.log" 2>&1 ||
  fail "velmor did not uninstall: $(cat "$tmp/apt.log")"
deb_installed=""
! dpkg-query -W -f='${Status}\n' velmor 2>/dev/null | grep -q "ok installed" ||
  fail "velmor is still installed"
for f in /usr/bin/velmor /usr/lib/libvelmor.so."$major" /usr/include/Velmor.h; do
  [ ! -e "$f" ] || fail "$f is left after the removal"
done
echo "package test: .deb installed, used and removed: ok"
