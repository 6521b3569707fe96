#!/usr/bin/env bash
# Runs the bitmap benchmark (built by the cross build) under Wine, then
# ImageMagick's ordered dither on the same two images, and prints the
# library's conversion rate as a multiple of ImageMagick's.
# Usage: bench/bitmap/run.sh [build dir, default build/win]
# Needs Debian's imagemagick; the Wine prefix is the one tests/run.sh made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/win}
exe=$build/bin/bench_bitmap.exe
[ -x "$exe" ] || { echo "no $exe: build the cross build first" >&2; exit 1; }
im=${POSIO_CONVERT:-/usr/bin/convert}
"$im" -version 2>/dev/null | grep -q ImageMagick || { echo "ImageMagick's convert not found at $im" >&2; exit 1; }

# A 64-bit prefix, as the harness makes: it runs both builds.
export WINEPREFIX=${WINEPREFIX:-$build/run/wineprefix} WINEARCH=${WINEARCH:-win64} WINEDEBUG=-all
. "$root/tests/fixtures/lib.sh"
ensure_prefix "$WINEPREFIX" "$WINEARCH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wine "$exe" "$(winepath -w "$work")" | tee "$work/figures.txt"

# Best wall time of three runs of a command, in seconds.
best_of_3() {
  local best=0 t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    t=$(( t1 - t0 ))
    if [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN{printf "%.4f", ns / 1e9}'
}

echo
echo "ImageMagick: $("$im" -version | head -1)"
for name in receipt photo; do
  ppm=$work/$name.ppm png=$work/$name.png
  "$im" "$ppm" "$png"
  pixels=$(head -2 "$ppm" | tail -1 | awk '{print $1 * $2}')
  lib=$(awk -v n="$name" '$1 == "RESULT" && $2 == n && $3 == "conversion" {print $4}' "$work/figures.txt")
  # The command as a host would run it: start-up, PNG decoding and PBM
  # writing included.
  full=$(best_of_3 "$im" "$png" -ordered-dither o8x8 "$work/out.pbm")
  # The dither step alone: copies of the decoded image dithered, less the
  # same command without the dither.
  copies=$(( pixels > 4000000 ? 2 : 20 ))
  with=$(best_of_3 "$im" "$png" -duplicate $((copies - 1)) -ordered-dither o8x8 null:)
  without=$(best_of_3 "$im" "$png" -duplicate $((copies - 1)) null:)
  # ImageMagick spreads the dither over every core; the library uses one.
  with1=$(best_of_3 "$im" -limit thread 1 "$png" -duplicate $((copies - 1)) -ordered-dither o8x8 null:)
  without1=$(best_of_3 "$im" -limit thread 1 "$png" -duplicate $((copies - 1)) null:)
  awk -v n="$name" -v px="$pixels" -v full="$full" -v with="$with" -v without="$without" \
      -v with1="$with1" -v without1="$without1" -v copies="$copies" -v lib="$lib" 'BEGIN {
    mp = px / 1e6; rate = mp / full
    printf "%s: convert in.png -ordered-dither o8x8 out.pbm  %.3f s = %.1f MP/s; library %.0f MP/s = %.0fx\n", n, full, rate, lib, lib / rate
    d = with - without
    if (d > 0) printf "%s: the dither step alone, all cores (%d copies: %.3f s less %.3f s) = %.0f MP/s; library = %.0fx\n", n, copies, with, without, copies * mp / d, lib / (copies * mp / d)
    d1 = with1 - without1
    if (d1 > 0) printf "%s: the dither step alone, one thread (%.3f s less %.3f s) = %.0f MP/s; library = %.0fx\n", n, with1, without1, copies * mp / d1, lib / (copies * mp / d1)
  }'
done
