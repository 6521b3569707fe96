#!/usr/bin/env python3
"""Prints the DLLs that a PE image built by mingw-w64 loads on first use,
one line each: the DLL's name, then the functions taken from it.

GNU ld leaves the header's delay-import directory empty, so the loader's
tables are found by the symbols of the delay-import libraries
(__DELAY_IMPORT_DESCRIPTOR_*), which the unstripped image keeps. Works for
32- and 64-bit images. Usage: delay_imports.py image.dll
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    nsect, symptr, nsyms, optsize = (struct.unpack_from("<H", data, pe + 6)[0],
                                     *struct.unpack_from("<II", data, pe + 12),
                                     struct.unpack_from("<H", data, pe + 20)[0])
    wide = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B  # PE32+
    sections = []
    for i in range(nsect):
        off = pe + 24 + optsize + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, off + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def at(rva):
        for va, size, rawptr in sections:
            if va <= rva < va + size:
                return rawptr + rva - va
        sys.exit(f"{path}: address {rva:#x} is in no section")

    def text(off):
        return data[off:data.index(b"\0", off)].decode("ascii")

    strings = symptr + 18 * nsyms
    found = []
    i = 0
    while i < nsyms:
        off = symptr + 18 * i
        raw = data[off:off + 8]
        name = text(strings + struct.unpack_from("<I", raw, 4)[0]) if raw[:4] == b"\0\0\0\0" \
            else raw.rstrip(b"\0").decode("ascii", "replace")
        value, section = struct.unpack_from("<Ih", data, off + 8)
        if name.startswith("__DELAY_IMPORT_DESCRIPTOR_") and section > 0:
            found.append(sections[section - 1][0] + value)
        i += 1 + data[off + 17]  # and its auxiliary records
    if not found:
        sys.exit(f"{path}: no delay-import tables (a stripped image?)")

    thunk, flag = (8, 1 << 63) if wide else (4, 1 << 31)
    for rva in sorted(found):
        attrs, dll_name, _, _, names = struct.unpack_from("<IIIII", data, at(rva))
        if attrs != 1:
            sys.exit(f"{path}: a delay-import table of a form not known here")
        functions = []
        entry = at(names)
        while True:
            ref = int.from_bytes(data[entry:entry + thunk], "little")
            if ref == 0:
                break
            functions.append(f"#{ref & 0xFFFF}" if ref & flag else text(at(ref & 0x7FFFFFFF) + 2))
            entry += thunk
        print(text(at(dll_name)), " ".join(sorted(functions)))


if __name__ == "__main__":
    main(sys.argv[1])
