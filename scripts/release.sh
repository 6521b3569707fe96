#!/usr/bin/env bash
# Makes the release archive: the installed trees of both cross builds in one
# (the 32-bit posio.dll and tools in bin/, the 64-bit ones in bin/x64/;
# libposio.dll.a, posio.lib and posio.def in lib/ and lib/x64/; the headers
# in include/posio/; the CMake package, which picks the part of the host's
# kind, in lib/cmake/posio/), the licences (LICENSE, THIRD-PARTY-NOTICES)
# at the top and beside the README with the CHANGELOG in share/doc/posio/,
# and the bindings: each bindings/<lang>/release.sh puts its part into the
# tree (bindings/<lang>/ for sources such as the Pascal unit and the Go
# module, packages/ for packages such as the npm tarball), as
# posio-<version>-x86-x64.zip.
# Usage: scripts/release.sh [OUT_DIR]   (default build/win/release; prints the
# archive's path). POSIO_BUILD_WIN and POSIO_BUILD_WIN64 pick the build
# folders; with POSIO_RELEASE_NO_BUILD=1 existing builds are installed as
# they stand; POSIO_RELEASE_SKIP names bindings left out (such as "dotnet",
# whose assembly bindings/dotnet/test.sh builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
out=$(mkdir -p "${1:-$win/release}" && cd "${1:-$win/release}" && pwd)

trees=("$win:i686" "$win64:x86_64")
if [ "${POSIO_RELEASE_NO_BUILD:-}" != 1 ]; then
  for tree in "${trees[@]}"; do
    cmake -S "$root" -B "${tree%:*}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${tree##*:}.cmake" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "${tree%:*}" -j "$(nproc)" --target posio posio_cli posio_sim posio_api >/dev/null
  done
fi
version=
for tree in "${trees[@]}"; do
  v=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${tree%:*}/CMakeCache.txt" 2>/dev/null || true)
  [ -n "$v" ] || { echo "release.sh: no project version in ${tree%:*}" >&2; exit 1; }
  [ -z "$version" ] || [ "$v" = "$version" ] || { echo "release.sh: the builds are of $version and $v" >&2; exit 1; }
  version=$v
done
name=posio-$version-x86-x64
rm -rf "${out:?}/$name" "$out/$name.zip"
for tree in "${trees[@]}"; do
  cmake --install "${tree%:*}" --prefix "$out/$name" >/dev/null
done
for f in LICENSE THIRD-PARTY-NOTICES; do cp "$root/$f" "$out/$name/"; done
cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$root/CHANGELOG.md" "$out/$name/share/doc/posio/"
# The bindings. Each part that has a release.sh adds itself; the .NET one
# (bindings/dotnet: Posio.Net.dll and the NuGet package) comes in the same
# way, through bindings/dotnet/release.sh.
export POSIO_BUILD_WIN=$win POSIO_BUILD_WIN64=$win64 POSIO_API_JSON=$win/bindings/posio-api.json
for part in "$root"/bindings/*/release.sh; do
  lang=$(basename "$(dirname "$part")")
  case " ${POSIO_RELEASE_SKIP:-} " in *" $lang "*) echo "release.sh: $lang left out" >&2; continue ;; esac
  "$part" "$out/$name" || { echo "release.sh: $part failed" >&2; exit 1; }
done
(cd "$out" && python3 -m zipfile -c "$name.zip" "$name")
echo "$out/$name.zip"
