#!/usr/bin/env bash
# Makes the release archive: the installed tree of the cross build (posio.dll
# and the tools in bin/, libposio.dll.a, posio.lib and posio.def in lib/,
# the headers in include/posio/, the CMake package in lib/cmake/posio/) as
# posio-<version>-<processor>.zip.
# Usage: scripts/release.sh [OUT_DIR]   (default build/win/release; prints the
# archive's path). POSIO_BUILD_WIN picks the build folder; with
# POSIO_RELEASE_NO_BUILD=1 an existing build is installed as it stands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${POSIO_BUILD_WIN:-$root/build/win}
out=$(mkdir -p "${1:-$win/release}" && cd "${1:-$win/release}" && pwd)

if [ "${POSIO_RELEASE_NO_BUILD:-}" != 1 ]; then
  cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$win" -j "$(nproc)" --target posio posio_cli posio_sim >/dev/null
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
processor=$(sed -n 's/^set(CMAKE_SYSTEM_PROCESSOR "\(.*\)")$/\1/p' "$win"/CMakeFiles/*/CMakeSystem.cmake | head -1)
[ -n "$version" ] || { echo "release.sh: no project version in $win" >&2; exit 1; }
name=posio-$version-${processor:-i686}
rm -rf "${out:?}/$name" "$out/$name.zip"
cmake --install "$win" --prefix "$out/$name" >/dev/null
(cd "$out" && python3 -m zipfile -c "$name.zip" "$name")
echo "$out/$name.zip"
