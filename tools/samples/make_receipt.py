#!/usr/bin/env python3
"""Writes the sample receipt: text in several styles, a small raster logo
(GS v 0) drawn here, a barcode, a QR code, a drawer pulse and a cut.
Usage: make_receipt.py OUT"""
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
    out += gs + b"!\x11" + b"POSIO\n" + gs + b"!\x00"  # double width and height
    out += esc + b"E\x01" + b"DEMO STORE\n" + esc + b"E\x00"
    out += b"12 Example Street\n\n"
    out += esc + b"a\x00"                  # left
    for item, price in [("Coffee", "2.50"), ("Croissant", "1.80"), ("Orange juice", "3.20")]:
        out += f"{item:<24}{price:>8}\n".encode()
    out += b"-" * 32 + b"\n"
    out += f"{'TOTAL':<24}{'7.50':>8}\n".encode()
    out += esc + b"a\x01"
    out += gs + b"B\x01" + b" PAID BY CARD " + gs + b"B\x00" + b"\n\n"
    code = b"{BR-2024-0042"                # CODE128, code set B
    out += gs + b"h\x50" + gs + b"w\x02" + gs + b"H\x02" + gs + b"k\x49" + bytes([len(code)]) + code
    url = b"https://example.com/r/42"
    n = len(url) + 3
    out += gs + b"(k\x03\x00\x31\x43\x05"   # QR: module size 5
    out += gs + b"(k" + bytes([n & 0xFF, n >> 8]) + b"\x31\x50\x30" + url + gs + b"(k\x03\x00\x31\x51\x30"
    out += esc + b"-\x01" + b"Thank you!" + esc + b"-\x00" + b"\n"
    out += esc + b"p\x00\x19\xfa"          # open the cash drawer
    out += esc + b"d\x03"                  # feed three lines
    out += gs + b"V\x00"                   # full cut
    return bytes(out)

if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(receipt())
