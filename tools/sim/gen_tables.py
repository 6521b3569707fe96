#!/usr/bin/env python3
"""Writes the simulator's data tables as a C++ header: the single-byte code
pages the printer can select (from Python's codecs, so no table is typed by
hand, with the printer's own characters where its table differs) and two
bitmap fonts read from Debian's console fonts (Terminus, in the 12 x 24 and
8 x 16 cells that the printer's fonts A and B come closest to), with the
block elements that the fonts lack drawn from their definition.

Usage: gen_tables.py FONT_A.psf.gz FONT_B.psf.gz OUT.h
"""
import gzip
import struct
import sys

# Code table numbers of ESC t and the codec that matches each.
CODE_PAGES = [
    (0, "cp437"), (1, "katakana"), (2, "cp850"), (3, "cp860"), (4, "cp863"), (5, "cp865"),
    (13, "cp857"), (14, "cp737"), (15, "iso8859_7"), (16, "cp1252"),
    (17, "cp866"), (18, "cp852"), (19, "cp858"), (32, "cp720"), (33, "cp775"), (34, "cp855"),
    (35, "cp861"), (36, "cp862"), (37, "cp864"), (38, "cp869"), (39, "iso8859_2"),
    (40, "iso8859_15"), (44, "cp1125"), (45, "cp1250"), (46, "cp1251"), (47, "cp1253"),
    (48, "cp1254"), (49, "cp1255"), (50, "cp1256"), (51, "cp1257"), (52, "cp1258"),
    (53, "kz1048"),
]


# Code table 1 holds the printer's line and block graphics at 80..9F (table
# rules are drawn with them), beside JIS X 0201 katakana at A1..DF.
PAGE_1_GRAPHICS = "▁▂▃▄▅▆▇█▏▎▍▌▋▊▉┼┴┬┤├▔─│▕┌┐└┘╭╮╰╯"


def upper_half(codec):
    out = []
    for b in range(0x80, 0x100):
        try:
            if codec == "katakana":  # JIS X 0201: half-width katakana at A1..DF
                ch = bytes([b]).decode("shift_jis") if 0xA1 <= b <= 0xDF else "\ufffd"
            else:
                ch = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            ch = "\ufffd"
        cp = ord(ch) if len(ch) == 1 else 0xFFFD
        # Python maps the C1 control codes of the ISO 8859 pages (and the
        # gaps of cp720) to U+0080..U+009F: codes, not characters, that
        # the printer has no glyph for (and that a terminal would obey).
        if 0x80 <= cp <= 0x9F:
            cp = 0xFFFD
        out.append(cp)
    if codec == "katakana":
        out[:0x20] = [ord(c) for c in PAGE_1_GRAPHICS]
    return out


def block_elements(width, height):
    """The block elements of code table 1 as glyph rows, from their
    definition (eighths of the cell from the bottom, the left, the top,
    the right), so that they fill the cell and rules join."""
    full = (1 << width) - 1
    def rows_from_bottom(eighths):
        k = max(1, round(height * eighths / 8))
        return [full if y >= height - k else 0 for y in range(height)]
    def cols_from_left(eighths):
        k = max(1, round(width * eighths / 8))
        return [(full >> (width - k)) << (width - k)] * height
    glyphs = {}
    for n in range(1, 9):
        glyphs[0x2580 + n] = rows_from_bottom(n)   # ▁ .. █
    for n in range(1, 8):
        glyphs[0x2590 - n] = cols_from_left(n)     # ▏ .. ▉
    k = max(1, round(height / 8))
    glyphs[0x2594] = [full if y < k else 0 for y in range(height)]                # ▔
    glyphs[0x2595] = [(1 << max(1, round(width / 8))) - 1] * height               # ▕
    return glyphs


def load_psf(path):
    """Glyph rows (one int per row, MSB = left dot) and a code point map."""
    data = gzip.open(path).read()
    mapping = {}
    if data[:4] == b"\x72\xb5\x4a\x86":  # PSF2
        _, _, header, flags, count, per_glyph, height, width = struct.unpack("<8I", data[:32])
        glyph_data = data[header:header + count * per_glyph]
        table = data[header + count * per_glyph:]
        at = 0
        for g in range(count):
            end = table.index(b"\xff", at)
            entry = table[at:end].split(b"\xfe")[0]  # single code points; sequences follow FE
            at = end + 1
            for ch in entry.decode("utf-8"):
                mapping.setdefault(ord(ch), g)
    else:  # PSF1 with a Unicode table
        mode, height = data[2], data[3]
        count, width, per_glyph = (512 if mode & 1 else 256), 8, data[3]
        glyph_data = data[4:4 + count * per_glyph]
        table = data[4 + count * per_glyph:]
        at, g, in_seq = 0, 0, False
        while g < count and at + 2 <= len(table):
            (u,) = struct.unpack("<H", table[at:at + 2])
            at += 2
            if u == 0xFFFF:
                g, in_seq = g + 1, False
            elif u == 0xFFFE:
                in_seq = True
            elif not in_seq:
                mapping.setdefault(u, g)
    row_bytes = (width + 7) // 8
    glyphs = []
    for g in range(count):
        rows = []
        for y in range(height):
            off = g * per_glyph + y * row_bytes
            v = int.from_bytes(glyph_data[off:off + row_bytes], "big")
            rows.append(v >> (row_bytes * 8 - width))
        glyphs.append(rows)
    return width, height, glyphs, mapping


def font_source(name, path):
    width, height, glyphs, mapping = load_psf(path)
    for cp, rows in block_elements(width, height).items():
        if cp not in mapping:
            mapping[cp] = len(glyphs)
            glyphs.append(rows)
    lines = [f"constexpr int k{name}Width = {width}, k{name}Height = {height};"]
    lines.append(f"constexpr uint16_t k{name}Rows[{len(glyphs)}][{height}] = {{")
    for rows in glyphs:
        lines.append("    {" + ",".join(str(r) for r in rows) + "},")
    lines.append("};")
    pairs = sorted(mapping.items())
    lines.append(f"constexpr uint32_t k{name}Map[{len(pairs)}][2] = {{")
    for i in range(0, len(pairs), 8):
        lines.append("    " + "".join(f"{{{u},{g}}}," for u, g in pairs[i:i + 8]))
    lines.append("};")
    return "\n".join(lines)


def main():
    font_a, font_b, out = sys.argv[1:4]
    parts = [
        "// Generated by tools/sim/gen_tables.py: do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "namespace sim { namespace tables {",
        f"constexpr int kCodePageCount = {len(CODE_PAGES)};",
        "constexpr uint8_t kCodePageIds[kCodePageCount] = {" + ",".join(str(i) for i, _ in CODE_PAGES) + "};",
        "constexpr uint16_t kCodePages[kCodePageCount][128] = {",
    ]
    for _, codec in CODE_PAGES:
        parts.append("    {" + ",".join(str(u) for u in upper_half(codec)) + "},")
    parts.append("};")
    # Double-byte mode: lead bytes 81..FE, trail bytes 40..FE (code page 936).
    parts.append("constexpr uint16_t kGbk[126][191] = {")
    for lead in range(0x81, 0xFF):
        row = []
        for trail in range(0x40, 0xFF):
            try:
                ch = bytes([lead, trail]).decode("gbk")
                row.append(ord(ch) if len(ch) == 1 else 0xFFFD)
            except UnicodeDecodeError:
                row.append(0xFFFD)
        parts.append("    {" + ",".join(str(u) for u in row) + "},")
    parts.append("};")
    parts.append(font_source("FontA", font_a))
    parts.append(font_source("FontB", font_b))
    parts.append("}}  // namespace sim::tables")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
