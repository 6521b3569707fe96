#!/usr/bin/env bash
# The release archive as a customer gets it: scripts/release.sh installs the
# build and zips the tree; the archive is unpacked, a tiny consumer project
# finds posio with find_package and links against it, and (with a Wine
# prefix) runs.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE
set -euo pipefail
src=$1 build=$2 toolchain=$3
work=$build/install_test
rm -rf "$work" && mkdir -p "$work"
archive=$(POSIO_BUILD_WIN=$build POSIO_RELEASE_NO_BUILD=1 "$src/scripts/release.sh" "$work/release")
(cd "$work" && python3 -m zipfile -e "$archive" unpacked)
tree=$(ls -d "$work"/unpacked/posio-*)
for f in bin/posio.dll bin/posio.exe lib/libposio.dll.a lib/posio.lib lib/posio.def \
         include/posio/posio.h lib/cmake/posio/posioConfig.cmake; do
  [ -f "$tree/$f" ] || { echo "missing from the archive: $f" >&2; exit 1; }
done
cmake -S "$src/tests/exports/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$tree" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
if [ -n "${WINEPREFIX:-}" ]; then
  cp "$tree/bin/posio.dll" "$work/consumer/"
  out=$(cd "$work/consumer" && WINEDEBUG=-all wine ./consumer.exe)
  echo "$out"
  [ "$out" = "consumer ok" ] || [ "$out" = $'consumer ok\r' ]
fi
