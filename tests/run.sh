#!/usr/bin/env bash
# Builds posio natively and for both Windows architectures, and runs every test:
#   1. the native build of the platform-free code, under ASan and UBSan
#      (and the fuzz targets for a bounded time when clang is present),
#      and its threaded tests again under ThreadSanitizer;
#   2. the cross builds for 32-bit (i686) and 64-bit (x86-64) Windows, their
#      tests run by one ctest under Wine, in one 64-bit prefix of this run
#      that runs both kinds of program, against one set of the fixtures of
#      tests/fixtures (pty pairs behind COM ports, file-backed LPT ports, a
#      CUPS raw queue, TCP printers). The locks of the two suites' programs
#      are one set, so the suites run side by side.
# Usage: tests/run.sh [-R regex]   (root; extra arguments go to ctest)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
nat=${POSIO_BUILD_NATIVE:-$root/build/native}
tsan=${POSIO_BUILD_TSAN:-$root/build/native-tsan}
fuzz_seconds=${POSIO_FUZZ_SECONDS:-20}
# Tests that find what the harness promised missing fail instead of
# skipping.
export POSIO_HARNESS=1

echo "== native build (sanitizers)"
cc_native=(); command -v clang++ >/dev/null && cc_native=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOSIO_FUZZ=ON)
cmake -S "$root" -B "$nat" -DCMAKE_BUILD_TYPE=Debug -DPOSIO_WERROR=ON "${cc_native[@]}" >/dev/null
cmake --build "$nat" -j "$jobs" >/dev/null
ctest --test-dir "$nat" -j "$jobs" --output-on-failure "$@"
# The fuzz targets run side by side, each on one core for its time.
fuzz_pids=() fuzz_names=()
for f in "$nat"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$root/tests/corpus/${name#fuzz_}
  # The bitmap tests' files are the BMP fuzzer's seeds; no copy of them.
  [ "$name" = fuzz_bmp ] && corpus=$root/tests/bitmap/data
  mkdir -p "$nat/corpus/$name"
  seeds=(); [ -d "$corpus" ] && seeds=("$corpus")
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$nat/corpus/$name" \
      "${seeds[@]}" >"$nat/$name.log" 2>&1 &
  fuzz_pids+=($!) fuzz_names+=("$name")
done
[ ${#fuzz_names[@]} -eq 0 ] || echo "-- ${fuzz_names[*]}: ${fuzz_seconds}s each, side by side"
for i in "${!fuzz_pids[@]}"; do
  wait "${fuzz_pids[$i]}" || { echo "${fuzz_names[$i]} failed:"; tail -50 "$nat/${fuzz_names[$i]}.log"; exit 1; }
done
"$root/tests/bitmap/cpu_matrix.sh"

echo "== native build of the threaded tests (ThreadSanitizer)"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DPOSIO_WERROR=ON -DPOSIO_TSAN=ON \
      "${cc_native[@]:0:2}" >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_shared_buffer test_netsearch_pure >/dev/null
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan" -j "$jobs" -L threads --output-on-failure "$@"

for tree in "$win:i686" "$win64:x86_64"; do
  dir=${tree%:*} arch=${tree##*:}
  echo "== cross build (mingw-w64 $arch)"
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DPOSIO_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  echo "== import table of the $arch posio.dll"
  "$root/tests/exports/check_imports.sh" "$dir/bin/posio.dll"
  echo "== instruction sets of the $arch posio.dll, function by function"
  python3 "$root/tests/exports/check_isa.py" "$dir/bin/posio.dll"
done

echo "== tests under Wine"
work=$win/run
mkdir -p "$work"
fixtures=(prefix display serial lpt cups usb)
down() {
  for ((i=${#fixtures[@]}-1; i>=0; i--)); do
    WINEARCH=win64 "$root/tests/fixtures/${fixtures[$i]}.sh" down "$work" || true
  done
}
trap down EXIT
for f in "${fixtures[@]}"; do
  out=$(WINEARCH=win64 "$root/tests/fixtures/$f.sh" up "$work") || { echo "fixture $f failed" >&2; exit 1; }
  eval "$out"
done
export POSIO_SOURCE_DIR=$root POSIO_BUILD_WIN=$win POSIO_BUILD_WIN64=$win64
# One ctest over both trees: the programs' locks (a COM pair, the CUPS
# queue, the prefix's device registry) hold across both suites.
suites=$win/suites
mkdir -p "$suites"
printf 'subdirs("%s" "%s")\n' "$win" "$win64" > "$suites/CTestTestfile.cmake"
# ctest links fixtures and locks by test name: a name in both trees would
# tie the two suites' fixtures together wrongly.
dups=$(ctest --test-dir "$suites" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | uniq -d)
[ -z "$dups" ] || { echo "tests named alike in both trees (append \${POSIO_TEST_SUFFIX}):" $dups >&2; exit 1; }
ctest --test-dir "$suites" -j "$jobs" --output-on-failure "$@"
if [ $# -eq 0 ]; then echo "== .NET binding"; "$root/bindings/dotnet/test.sh"; fi
if [ $# -eq 0 ]; then for b in pascal node go; do echo "== $b binding"; "$root/bindings/$b/test.sh"; done; fi
# The release archive once more, now that the .NET part is built: with
# every binding and package in it.
if [ $# -eq 0 ]; then
  echo "== release archive with every binding"
  ctest --test-dir "$suites" -R '^test_install_consumer$' --output-on-failure
fi
