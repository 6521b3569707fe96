#!/usr/bin/env python3
"""Writes a sample logo as a PNG: a shaded disc with a ring and a band of
gray steps, so that the dithering shows. Usage: make_logo.py OUT.png"""
import math
import struct
import sys
import zlib

W, H = 384, 128

def pixel(x, y):
    cx, cy = 64, 64
    d = math.hypot(x - cx, y - cy)
    if d < 56:  # a disc lit from the upper left
        light = max(0.0, 1 - math.hypot(x - 44, y - 44) / 90)
        v = int(40 + 200 * light)
        return (v, v, v)
    if 58 <= d < 62:
        return (0, 0, 0)
    if x >= 144:  # eight gray steps, lightest last
        step = (x - 144) * 8 // (W - 144)
        v = step * 255 // 7
        return (v, v, v) if y > 40 else ((0, 0, 0) if (x // 6 + y // 6) % 2 else (255, 255, 255))
    return (255, 255, 255)

def png(width, height, get):
    raw = b"".join(b"\x00" + bytes(c for x in range(width) for c in get(x, y)) for y in range(height))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(png(W, H, pixel))
