#!/usr/bin/env python3
"""Writes the sample receipt: ESC/POS text, a small raster logo (GS v 0)
drawn here, and a cut. Usage: make_receipt.py OUT"""
import sys

def logo(width_bytes=24, height=48):
    # A ring with the letter P inside it, drawn from circles and lines.
    w = width_bytes * 8
    rows = []
    cx, cy, r_out, r_in = w // 2, height // 2, 23, 18
    for y in range(height):
        row = bytearray(width_bytes)
        for x in range(w):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            ring = r_in ** 2 <= d2 <= r_out ** 2
            stem = cx - 8 <= x <= cx - 4 and cy - 12 <= y <= cy + 12
            bowl = ((x - (cx - 2)) ** 2 + (y - (cy - 5)) ** 2) in range(30, 60) and x >= cx - 4
            if ring or stem or bowl:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return width_bytes, height, b"".join(rows)

def receipt():
    esc, gs = b"\x1b", b"\x1d"
    out = bytearray()
    out += esc + b"@"                      # initialise
    out += esc + b"a\x01"                  # centre
    wb, h, bits = logo()
    out += gs + b"v0\x00" + bytes([wb & 0xFF, wb >> 8, h & 0xFF, h >> 8]) + bits
    out += esc + b"E\x01" + b"POSIO DEMO STORE\n" + esc + b"E\x00"
    out += b"12 Example Street\n\n"
    out += esc + b"a\x00"                  # left
    for item, price in [("Coffee", "2.50"), ("Croissant", "1.80"), ("Orange juice", "3.20")]:
        out += f"{item:<24}{price:>8}\n".encode()
    out += b"-" * 32 + b"\n"
    out += f"{'TOTAL':<24}{'7.50':>8}\n".encode()
    out += b"\nThank you!\n"
    out += esc + b"d\x03"                  # feed three lines
    out += gs + b"V\x00"                   # full cut
    return bytes(out)

if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(receipt())
