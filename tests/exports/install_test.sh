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
# The .NET part is built by bindings/dotnet/test.sh (Roslyn under Wine),
# which tests/run.sh runs after ctest: without it the archive is made and
# checked without that part, and the test says so.
skip=
dotnet_out=${POSIO_BUILD_WIN:-$build}/bindings/dotnet
[ -f "$dotnet_out/Posio.Net.dll" ] && ls "$dotnet_out"/nupkg/*.nupkg >/dev/null 2>&1 || { skip=dotnet; echo "skip: the .NET part (run bindings/dotnet/test.sh first)"; }
archive=$(POSIO_RELEASE_NO_BUILD=1 POSIO_RELEASE_SKIP=$skip "$src/scripts/release.sh" "$work/release")
(cd "$work" && python3 -m zipfile -e "$archive" unpacked)
tree=$(ls -d "$work"/unpacked/posio-*)
# Every binding and package, with the licences and the changelog: all
# that is missing is listed.
want=(LICENSE THIRD-PARTY-NOTICES share/doc/posio/LICENSE share/doc/posio/THIRD-PARTY-NOTICES
      share/doc/posio/README.md share/doc/posio/CHANGELOG.md
      bindings/pascal/posio.pas bindings/pascal/posio_api.inc bindings/pascal/posio_impl.inc
      bindings/pascal/README.md bindings/pascal/LICENSE bindings/pascal/THIRD-PARTY-NOTICES
      bindings/go/go.mod bindings/go/printer.go bindings/go/status.go bindings/go/zz_raw_windows_386.go
      bindings/go/zz_raw_windows_amd64.go bindings/go/zz_records_windows_386.go
      bindings/go/zz_records_windows_amd64.go bindings/go/zz_results.go bindings/go/README.md
      bindings/go/LICENSE bindings/go/THIRD-PARTY-NOTICES)
[ -n "$skip" ] || want+=(bindings/dotnet/Posio.cs bindings/dotnet/Posio.Native.g.cs bindings/dotnet/Posio.Net.dll
                        bindings/dotnet/Hello.vb)
missing=()
for f in "${want[@]}"; do [ -f "$tree/$f" ] || missing+=("$f"); done
ls "$tree"/packages/posio-*.tgz >/dev/null 2>&1 || missing+=("packages/posio-<version>.tgz")
if [ -z "$skip" ]; then ls "$tree"/bindings/dotnet/*.nupkg >/dev/null 2>&1 || missing+=("bindings/dotnet/Posio.<version>.nupkg"); fi
# The npm tarball carries both DLLs, the licences and the changelog.
tgz=$(ls "$tree"/packages/posio-*.tgz 2>/dev/null | head -1)
if [ -n "$tgz" ]; then
  listing=$(tar -tzf "$tgz")
  for f in package/index.cjs package/calls.cjs package/raw.cjs package/index.d.ts package/LICENSE \
           package/THIRD-PARTY-NOTICES package/CHANGELOG.md package/prebuilds/win32-ia32/posio.dll \
           package/prebuilds/win32-x64/posio.dll; do
    grep -qx "$f" <<<"$listing" || missing+=("$(basename "$tgz"): $f")
  done
fi
[ ${#missing[@]} -eq 0 ] || { printf 'missing from the archive: %s\n' "${missing[@]}" >&2; exit 1; }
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
