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
echo "== bench_net"
wine "$win/bin/bench_net.exe"
echo "== bench_search (in network namespaces of its own)"
"$root/bench/netsearch/run.sh" "$win" || true
echo "== bench_bitmap (needs Debian's imagemagick for its comparison)"
WINEPREFIX=$WINEPREFIX "$root/bench/bitmap/run.sh" "$win" || true
