#!/usr/bin/env bash
# Builds the benchmarks in the cross build and runs them under Wine.
# Usage: bench/run.sh   (after scripts/setup.sh; root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${POSIO_BUILD_WIN:-$root/build/win}
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$win" -j "$(nproc)" >/dev/null
work=$win/bench-run
mkdir -p "$work"
trap '"$root/tests/fixtures/prefix.sh" down "$work"' EXIT
eval "$("$root/tests/fixtures/prefix.sh" up "$work")"
for b in "$win"/bin/bench_*.exe; do
  echo "== $(basename "$b" .exe)"
  wine "$b"
done
