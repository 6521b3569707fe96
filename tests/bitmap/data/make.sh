#!/usr/bin/env bash
# Remakes the bitmap files that other programs wrote, kept here as fixtures
# of the bitmap tests (Debian's imagemagick and python3-pil). Every file
# shows the same 5 x 3 picture, top row first:
#   colour:  red  blue  white white black  /  white white lime white white  /
#            white white white black white   (pixel (1, 0) half transparent
#            in the 32-bit files)
#   one bit: black at (0, 0), (2, 1) and (4, 2), white elsewhere
# The tests hold the same table (helper_test.cpp, kPicture).
set -euo pipefail
cd "$(dirname "$0")"
im=/usr/bin/convert
py=/usr/bin/python3
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
$py - "$tmp" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
W, R, B, G, K = (255,255,255), (255,0,0), (0,0,255), (0,255,0), (0,0,0)
rows = [[R, B, W, W, K], [W, W, G, W, W], [W, W, W, K, W]]
rgba = Image.new("RGBA", (5, 3))
for y, row in enumerate(rows):
    for x, c in enumerate(row):
        rgba.putpixel((x, y), c + ((128,) if (x, y) == (1, 0) else (255,)))
rgba.save(d + "/colour.png")
mono = Image.new("1", (5, 3), 1)
for p in [(0, 0), (2, 1), (4, 2)]:
    mono.putpixel(p, 0)
mono.save(d + "/mono.png")
mono.save("pil1.bmp")
rgba.convert("RGB").quantize(5).save("pil8.bmp")
rgba.convert("RGB").save("pil24.bmp")
rgba.save("pil32.bmp")
PY
$im "$tmp/mono.png" -type bilevel BMP3:im1.bmp
$im "$tmp/colour.png" -alpha off -type palette -colors 5 BMP3:im4.bmp
$im "$tmp/colour.png" -alpha off -type truecolor BMP3:im24.bmp
$im "$tmp/colour.png" -type truecoloralpha BMP:im32.bmp
