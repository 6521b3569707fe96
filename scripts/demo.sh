#!/usr/bin/env bash
# The main job: a host sends a receipt through posio.dll to the printer
# simulator on 127.0.0.1, asks for the printer's status, and shows what
# arrived (the simulator's summary) and a preview of the printed receipt.
# Usage: scripts/demo.sh   (root; run scripts/setup.sh first, or use the
# README's first command, which does both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/fixtures/lib.sh"
win=${POSIO_BUILD_WIN:-$root/build/win}
work=$win/demo
out=$work/printed

echo "== building posio.dll and the tools"
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$win" -j "$(nproc)" --target posio posio_cli posio_sim >/dev/null
# The preview's barcode encoder (zint) exists for Linux only: the native
# posio-preview draws the receipts in full. Same settings as tests/run.sh.
nat=${POSIO_BUILD_NATIVE:-$root/build/native}
cc_native=(); command -v clang++ >/dev/null && cc_native=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOSIO_FUZZ=ON)
cmake -S "$root" -B "$nat" -DCMAKE_BUILD_TYPE=Debug -DPOSIO_WERROR=ON "${cc_native[@]}" >/dev/null
cmake --build "$nat" -j "$(nproc)" --target posio_preview >/dev/null

mkdir -p "$work"
rm -rf "$out"
python3 "$root/tools/samples/make_receipt.py" "$work/receipt.bin"
python3 "$root/tools/samples/make_logo.py" "$work/logo.png"
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  "$root/tests/fixtures/prefix.sh" down "$work" || true
}
trap cleanup EXIT
eval "$("$root/tests/fixtures/prefix.sh" up "$work")"

port=${POSIO_DEMO_PORT:-$(free_port)}
echo "== starting the printer simulator on 127.0.0.1:$port"
# One receipt, one picture and four status requests; it ends by itself
# after those. (Its own previews draw barcodes as outlines: the Windows
# build has no encoder; posio-preview redraws them below.)
wine "$win/bin/posio-sim.exe" --bind 127.0.0.1 --port "$port" --out "$(winepath -w "$out")" \
     --jobs 6 --timeout 60 > "$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q listening "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

echo "== posio send --net 127.0.0.1:$port receipt.bin"
wine "$win/bin/posio.exe" send --net "127.0.0.1:$port" "$(winepath -w "$work/receipt.bin")"
echo "== posio image --net 127.0.0.1:$port logo.png   (dithered by the library)"
wine "$win/bin/posio.exe" image --net "127.0.0.1:$port" "$(winepath -w "$work/logo.png")"
echo "== posio status --net 127.0.0.1:$port"
status=0
wine "$win/bin/posio.exe" status --net "127.0.0.1:$port" || status=$?

wait "$sim_pid" || true
sim_pid=
echo "== what the printer received"
tr -d '\r' < "$work/sim.log"
echo "== previews (what the printer would have printed)"
for job in "$out"/job-*.bin; do
  [ -e "$job" ] || continue
  "$nat/bin/posio-preview" "$job" -o "${job%.bin}.png" > /dev/null
  echo "$(basename "$job"): ${job%.bin}.png"
done
echo "== picture files"
ls -1 "$out"/*.bmp 2>/dev/null || echo "(none)"
exit "$status"
