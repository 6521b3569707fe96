#!/usr/bin/env bash
# Builds posio both ways and runs every test:
#   1. the native build of the platform-free code, under ASan and UBSan
#      (and the fuzz targets for a bounded time when clang is present);
#   2. the cross build, its tests run by ctest under Wine, in a prefix of
#      this run, against the fixtures of tests/fixtures (pty pairs behind COM
#      ports, file-backed LPT ports, a CUPS raw queue, TCP printers).
# Usage: tests/run.sh [-R regex]   (root; extra arguments go to ctest)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
win=${POSIO_BUILD_WIN:-$root/build/win}
nat=${POSIO_BUILD_NATIVE:-$root/build/native}
fuzz_seconds=${POSIO_FUZZ_SECONDS:-20}
# Tests that find what the harness promised missing fail instead of
# skipping.
export POSIO_HARNESS=1

echo "== native build (sanitizers)"
cc_native=(); command -v clang++ >/dev/null && cc_native=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOSIO_FUZZ=ON)
cmake -S "$root" -B "$nat" -DCMAKE_BUILD_TYPE=Debug -DPOSIO_WERROR=ON "${cc_native[@]}" >/dev/null
cmake --build "$nat" -j "$jobs" >/dev/null
ctest --test-dir "$nat" -j "$jobs" --output-on-failure "$@"
for f in "$nat"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  echo "-- $(basename "$f") for ${fuzz_seconds}s"
  corpus=$root/tests/corpus/$(basename "$f" | sed 's/^fuzz_//')
  # The bitmap tests' files are the BMP fuzzer's seeds; no copy of them.
  [ "$(basename "$f")" = fuzz_bmp ] && corpus=$root/tests/bitmap/data
  mkdir -p "$nat/corpus/$(basename "$f")"
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$nat/corpus/$(basename "$f")" \
      $( [ -d "$corpus" ] && echo "$corpus" ) >"$nat/$(basename "$f").log" 2>&1 \
    || { tail -50 "$nat/$(basename "$f").log"; exit 1; }
done

echo "== cross build (mingw-w64 i686)"
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DPOSIO_WERROR=ON >/dev/null
cmake --build "$win" -j "$jobs" >/dev/null

echo "== import table of posio.dll"
"$root/tests/exports/check_imports.sh" "$win/bin/posio.dll"

echo "== tests under Wine"
work=$win/run
mkdir -p "$work"
fixtures=(prefix display serial lpt cups usb)
down() {
  for ((i=${#fixtures[@]}-1; i>=0; i--)); do
    "$root/tests/fixtures/${fixtures[$i]}.sh" down "$work" || true
  done
}
trap down EXIT
for f in "${fixtures[@]}"; do
  out=$("$root/tests/fixtures/$f.sh" up "$work") || { echo "fixture $f failed" >&2; exit 1; }
  eval "$out"
done
export POSIO_SOURCE_DIR=$root
ctest --test-dir "$win" -j "$jobs" --output-on-failure "$@"
