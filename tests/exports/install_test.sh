#!/usr/bin/env bash
# The release archive as a customer gets it: scripts/release.sh installs both
# builds and zips the tree; the archive is unpacked, both DLLs and tool sets
# are checked to be of their kind, a tiny consumer project of this build's
# kind finds posio with find_package and links against it, and (with a Wine
# prefix) runs. The builds are the harness's two trees (POSIO_BUILD_WIN,
# POSIO_BUILD_WIN64), or build/win and build/win64.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE
set -euo pipefail
. "$(dirname "$0")/../fixtures/lib.sh"
src=$1 build=$2 toolchain=$3
work=$build/install_test
rm -rf "$work" && mkdir -p "$work"
archive=$(POSIO_RELEASE_NO_BUILD=1 "$src/scripts/release.sh" "$work/release")
(cd "$work" && python3 -m zipfile -e "$archive" unpacked)
tree=$(ls -d "$work"/unpacked/posio-*)
for dir in "" /x64; do
  for f in bin$dir/posio.dll bin$dir/posio.exe bin$dir/posio-sim.exe lib$dir/libposio.dll.a \
           lib$dir/posio.lib lib$dir/posio.def; do
    [ -f "$tree/$f" ] || { echo "missing from the archive: $f" >&2; exit 1; }
  done
done
for f in include/posio/posio.h lib/cmake/posio/posioConfig.cmake; do
  [ -f "$tree/$f" ] || { echo "missing from the archive: $f" >&2; exit 1; }
done
for f in posio.dll posio.exe posio-sim.exe; do
  [ "$(pe_bits "$tree/bin/$f")" = 32 ] || { echo "bin/$f is not a 32-bit program" >&2; exit 1; }
  [ "$(pe_bits "$tree/bin/x64/$f")" = 64 ] || { echo "bin/x64/$f is not a 64-bit program" >&2; exit 1; }
done
cmake -S "$src/tests/exports/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$tree" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
if [ -n "${WINEPREFIX:-}" ]; then
  out=$(cd "$work/consumer" && WINEDEBUG=-all wine ./consumer.exe)
  echo "$out"
  [ "$out" = "consumer ok" ] || [ "$out" = $'consumer ok\r' ]
fi
