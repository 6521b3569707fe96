#!/usr/bin/env python3
"""Reads the MSVC side of the exported classes out of the built posio.dll
and compares it with what Microsoft's ABI expects: the tables that clang
emitted in MSVC mode for the same declarations (the generator's probe
object) and the names it gave every member.

  check_abi.py POSIO_DLL ABI_JSON TABLES_OBJ [HOST_EXE]

1. Every member a host can call is exported under its MSVC name, and where
   that name is an alias, it leads to the same code as the GCC name.
2. For every class with a virtual table: slot k of the DLL's MSVC table is
   the function that the MSVC compiler put in slot k (found by its name in
   the export table), and g++'s table starts with the very same slots.
3. The word before each MSVC table leads to the complete object locator,
   type descriptor, class hierarchy and base class descriptors, equal byte
   for byte to the compiler's; references into the C++ runtime (type_info's
   table) are null.
4. With HOST_EXE: everything the host imports from posio.dll is exported,
   and the host imports every member name (so its run covered them all).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cmake', 'msvc'))
import coff  # noqa: E402

problems = []


def problem(msg):
    problems.append(msg)


def main():
    dll = coff.Image(sys.argv[1])
    with open(sys.argv[2]) as f:
        abi = json.load(f)
    obj = coff.ObjectFile(sys.argv[3])
    ps = abi['pointer_size']
    ex = dll.exports

    # 1. members
    for m in abi['members']:
        if m['msvc'] not in ex:
            problem('%s is not exported' % m['msvc'])
        elif m['target'] == m['gnu'] and m['gnu'] in ex and ex[m['gnu']] != ex[m['msvc']]:
            problem('%s and %s lead to different code' % (m['msvc'], m['gnu']))

    # 2. and 3. tables
    absolute = coff.REL_ABSOLUTE[obj.machine]
    image = coff.REL_IMAGE[obj.machine]

    def same_record(rva, name, seen):
        """The DLL's record at rva against the probe's symbol name."""
        if name in seen:
            if seen[name] != rva:
                problem('%s is copied twice' % name)
            return
        seen[name] = rva
        sym = obj.defined(name)
        sec = obj.section(sym)
        end = len(sec.data)
        for s in obj.symbols:
            if s.section == sym.section and sym.value < s.value < end:
                end = s.value
        relocs = {off: (n, t) for off, n, t in sec.relocs}
        off = sym.value
        while off < end:
            here = rva + off - sym.value
            if off in relocs:
                target, rtype = relocs[off]
                size = absolute.get(rtype) or image.get(rtype)
                value = dll.word(here, size)
                if obj.defined(target) is None:
                    if value:
                        problem('%s+%d: expected null for %s' % (name, off - sym.value, target))
                else:
                    to = value - dll.base if rtype in absolute else value
                    if not value:
                        problem('%s+%d: null, expected %s' % (name, off - sym.value, target))
                    else:
                        same_record(to, target, seen)
                off += size
            else:
                if dll.word(here, 1) != sec.data[off]:
                    problem('%s+%d differs from the compiler\'s record' % (name, off - sym.value))
                off += 1

    for t in abi['tables']:
        cls = t['cls']
        if t['msvc_table'] not in ex:
            problem('%s: no table %s' % (cls, t['msvc_table']))
            continue
        table = ex[t['msvc_table']]
        # The export name lacks i686's symbol prefix.
        gnu = t['gnu_table'][1:] if obj.machine == coff.I386 else t['gnu_table']
        gtable = ex.get(gnu)
        if gtable is None:
            problem('%s: g++ table %s is not exported' % (cls, gnu))
        for k, name in enumerate(t['msvc_slots']):
            slot = dll.pointer_rva(table + k * ps)
            want = ex.get(name)
            if want is None:
                problem('%s slot %d: %s is not exported' % (cls, k, name))
            elif slot != want:
                problem('%s slot %d: %#x, MSVC expects %s at %#x' % (cls, k, slot, name, want))
            if gtable is not None and dll.pointer_rva(gtable + (2 + k) * ps) != slot:
                problem('%s slot %d: g++ table differs from the MSVC table' % (cls, k))
        for k in range(len(t['msvc_slots']), len(t['gnu_slots'])):
            if gtable is not None and dll.pointer_rva(gtable + (2 + k) * ps) != dll.pointer_rva(table + k * ps):
                problem('%s slot %d (g++ only): the tables differ' % (cls, k))
        same_record(dll.pointer_rva(table - ps), t['locator'], {})

    # 4. the host
    if len(sys.argv) > 4:
        host = coff.Image(sys.argv[4])
        imported = set()
        for dll_name, names in host.imports().items():
            if dll_name.lower() == 'posio.dll':
                imported.update(names)
        for n in sorted(imported - set(ex)):
            problem('the host imports %s, which posio.dll does not export' % n)
        for m in abi['members']:
            if m['msvc'] not in imported:
                problem('the host does not use %s' % m['msvc'])

    for p in problems:
        print(p)
    print('%d members, %d tables: %s' % (len(abi['members']), len(abi['tables']),
                                          'ok' if not problems else '%d problems' % len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
