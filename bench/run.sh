#!/usr/bin/env bash
# Builds the benchmarks in both cross builds (32- and 64-bit) and runs each
# under Wine, in one 64-bit prefix that runs both kinds of program.
# Usage: bench/run.sh   (after scripts/setup.sh; root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
for tree in "$win:i686" "$win64:x86_64"; do
  cmake -S "$root" -B "${tree%:*}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${tree##*:}.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "${tree%:*}" -j "$(nproc)" >/dev/null
done
work=$win/bench-run
mkdir -p "$work"
trap 'for f in serial prefix; do WINEARCH=win64 "$root/tests/fixtures/$f.sh" down "$work" || true; done' EXIT
eval "$(WINEARCH=win64 "$root/tests/fixtures/prefix.sh" up "$work")"
eval "$(WINEARCH=win64 "$root/tests/fixtures/serial.sh" up "$work")"
for tree in "$win:32-bit" "$win64:64-bit"; do
  dir=${tree%:*} bits=${tree##*:}
  echo "== bench_load ($bits posio.dll): a host's start with posio.dll against an empty program"
  wine "$dir/bin/bench_load.exe"
  echo "== bench_probe ($bits): VARO_NetConnect's probe against a raw non-blocking connect"
  wine "$dir/bin/bench_probe.exe"
  echo "== bench_serial ($bits): VARO_SendCmd against a raw overlapped loop, over a pty COM port"
  wine "$dir/bin/bench_serial.exe"
  echo "== bench_net ($bits posio.dll)"
  wine "$dir/bin/bench_net.exe"
  echo "== bench_search ($bits; in network namespaces of its own)"
  "$root/bench/netsearch/run.sh" "$dir" || true
  echo "== bench_bitmap ($bits; needs Debian's imagemagick for its comparison)"
  WINEPREFIX=$WINEPREFIX "$root/bench/bitmap/run.sh" "$dir" || true
done
