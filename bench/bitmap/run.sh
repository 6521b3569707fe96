#!/usr/bin/env bash
# Runs the bitmap benchmark (built by the cross build) under Wine, then
# compares the library like with like, on the same two images:
#   in-process: toSingleColorData end to end (a host's GDI bitmap to dots)
#     against ImageMagick's ordered dither on an image already decoded (the
#     step alone, on one thread and on all) and Pillow's 1-bit conversion
#     of an image already decoded (Floyd-Steinberg, its only dither);
#   command: `posio image IN.png --save OUT.bmp` against ImageMagick's
#     `convert` and a Pillow script doing the same (decode, scale to the
#     576 dots of a receipt as posio image does, dither, write), each a
#     fresh process with its start-up.
# Prints the machine's load before and after: the figures are only as good
# as the machine was quiet.
# Usage: bench/bitmap/run.sh [build dir, default build/win]
# Needs Debian's imagemagick and python3-pil; the Wine prefix is the one
# tests/run.sh made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/win}
exe=$build/bin/bench_bitmap.exe posio=$build/bin/posio.exe
[ -x "$exe" ] || { echo "no $exe: build the cross build first" >&2; exit 1; }
im=${POSIO_CONVERT:-/usr/bin/convert}
py=${POSIO_PYTHON:-/usr/bin/python3}
"$im" -version 2>/dev/null | grep -q ImageMagick || { echo "ImageMagick's convert not found at $im" >&2; exit 1; }
"$py" -c 'import PIL' 2>/dev/null || { echo "Pillow not found for $py" >&2; exit 1; }

# A 64-bit prefix, as the harness makes: it runs both builds.
export WINEPREFIX=${WINEPREFIX:-$build/run/wineprefix} WINEARCH=${WINEARCH:-win64} WINEDEBUG=-all
. "$root/tests/fixtures/lib.sh"
ensure_prefix "$WINEPREFIX" "$WINEARCH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) ($1)"; }

load "before"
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

# Pillow in-process: the best of several conversions of the decoded image.
cat >"$work/pil_inprocess.py" <<'EOF'
import sys, time
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
best = 1e9
for _ in range(5):
    t0 = time.perf_counter()
    im.convert("1")
    best = min(best, time.perf_counter() - t0)
print("%.6f" % best)
EOF
# The Pillow command: what posio image does, as a script.
cat >"$work/pil_command.py" <<'EOF'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
if im.width > 576:
    im = im.resize((576, max(1, round(im.height * 576 / im.width))), Image.NEAREST)
im.convert("1").save(sys.argv[2])
EOF

echo
echo "ImageMagick: $("$im" -version | head -1)"
echo "Pillow: $("$py" -c 'import PIL; print(PIL.__version__)')"
wine "$posio" --help >/dev/null 2>&1 || true  # the prefix's server is up before timing
for name in receipt photo; do
  ppm=$work/$name.ppm png=$work/$name.png
  "$im" "$ppm" "$png"
  pixels=$(head -2 "$ppm" | tail -1 | awk '{print $1 * $2}')
  lib=$(awk -v n="$name" '$1 == "RESULT" && $2 == n && $3 == "inprocess" {print $4}' "$work/figures.txt")
  # ImageMagick's dither step alone: copies of the decoded image dithered,
  # less the same command without the dither.
  copies=$(( pixels > 4000000 ? 2 : 20 ))
  with=$(best_of_3 "$im" "$png" -duplicate $((copies - 1)) -ordered-dither o8x8 null:)
  without=$(best_of_3 "$im" "$png" -duplicate $((copies - 1)) null:)
  with1=$(best_of_3 "$im" -limit thread 1 "$png" -duplicate $((copies - 1)) -ordered-dither o8x8 null:)
  without1=$(best_of_3 "$im" -limit thread 1 "$png" -duplicate $((copies - 1)) null:)
  pil=$("$py" "$work/pil_inprocess.py" "$ppm")
  # The commands, start-up included; the photo is scaled to 576 dots wide by each.
  sample=(); [ "$(head -2 "$ppm" | tail -1 | awk '{print $1}')" -gt 576 ] && sample=(-sample 576x)
  cmd_posio=$(best_of_3 wine "$posio" image "$(winepath -w "$png")" --save "$(winepath -w "$work/out.bmp")")
  [ -s "$work/out.bmp" ] || { echo "posio image wrote nothing" >&2; exit 1; }
  cmd_im=$(best_of_3 "$im" "$png" "${sample[@]}" -ordered-dither o8x8 "$work/out.pbm")
  cmd_pil=$(best_of_3 "$py" "$work/pil_command.py" "$png" "$work/out_pil.bmp")
  awk -v n="$name" -v px="$pixels" -v lib="$lib" -v with="$with" -v without="$without" -v with1="$with1" \
      -v without1="$without1" -v copies="$copies" -v pil="$pil" -v cp="$cmd_posio" -v ci="$cmd_im" \
      -v cpl="$cmd_pil" 'BEGIN {
    mp = px / 1e6
    printf "%s (%.2f MP), in-process, an image already in memory to dots:\n", n, mp
    printf "  library toSingleColorData          %8.0f MP/s\n", lib
    d1 = with1 - without1; d = with - without
    if (d1 > 0) printf "  ImageMagick ordered dither, 1 thread %7.0f MP/s   library %.1fx as fast\n", copies * mp / d1, lib / (copies * mp / d1)
    if (d > 0)  printf "  ImageMagick ordered dither, all cores %6.0f MP/s   library %.1fx as fast\n", copies * mp / d, lib / (copies * mp / d)
    if (pil > 0) printf "  Pillow convert(\"1\")                  %6.0f MP/s   library %.1fx as fast\n", mp / pil, lib / (mp / pil)
    printf "%s, command against command (start-up, decoding, writing included):\n", n
    printf "  posio image --save (under Wine)     %7.3f s\n", cp
    printf "  convert -ordered-dither o8x8        %7.3f s   posio %.2fx as fast\n", ci, ci / cp
    printf "  Pillow script                       %7.3f s   posio %.2fx as fast\n", cpl, cpl / cp
  }'
done
load "after"
