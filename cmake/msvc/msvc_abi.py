#!/usr/bin/env python3
"""Generates what posio.dll needs to serve C++ hosts built with MSVC.

Every name and table comes from compilers, none is typed by hand:

1. The public headers are compiled in MSVC mode (clang, --msvc-cxx) and
   their AST lists the exported classes, their members and the exported
   variables.
2. A probe that calls every member a host can call is compiled in MSVC mode
   and in GCC mode (--gnu-cxx, the compiler that builds the library). The
   one external symbol each call refers to is that member's name in the
   respective ABI, which pairs the MSVC name with the GCC symbol.
3. A second probe defines the copy constructor of each concrete polymorphic
   class in MSVC mode, so the compiler emits that class's virtual table and
   RTTI records (complete object locator, type and class descriptors) as an
   MSVC host expects them.
4. The library's own objects (--gnu-objects, built with -ffunction-sections
   -fdata-sections) give the virtual tables that g++ made.

Outputs:
  --out-def   the library's module definition followed by the MSVC names:
              MSVCNAME=gcc_symbol for members, constructor and factory shims,
              the variables as DATA, and each class's MSVC virtual table.
  --out-cpp   the shims: constructors return this; the factory hands out
              objects with MSVC tables.
  --out-asm   the RTTI records, copied word for word from the MSVC probe,
              and one MSVC table per class: the complete object locator,
              then g++'s slots.
  --out-json  what the checks compare the built DLL with.

The target triples are parameters (--msvc-cxx / --gnu-cxx carry them), so
the same step serves other targets than i686.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coff  # noqa: E402


def fail(msg):
    sys.exit('msvc_abi.py: ' + msg)


def run(cmd, **kw):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if proc.returncode != 0:
        fail('%s failed:\n%s' % (' '.join(shlex.quote(c) for c in cmd),
                                 proc.stderr.decode(errors='replace')[-4000:]))
    return proc.stdout


# ---- 1. the interface ------------------------------------------------------

class Member:
    def __init__(self, cls, node, access):
        self.cls = cls
        self.kind = {'CXXConstructorDecl': 'ctor', 'CXXDestructorDecl': 'dtor'}.get(node['kind'], 'method')
        self.name = node['name']
        self.access = access
        self.static = node.get('storageClass') == 'static'
        self.virtual = bool(node.get('virtual'))
        self.pure = bool(node.get('pure'))
        self.params = [p['type']['qualType'] for p in node.get('inner', []) if p['kind'] == 'ParmVarDecl']
        qual = node['type']['qualType']
        self.ret = qual[:qual.index('(')].strip()
        self.const = re.search(r'\)(\s*__attribute__\(\(\w+\)\))*\s*const\b', qual) is not None
        self.msvc = self.gnu = self.gnu_raw = None

    def key(self):
        return (self.name, tuple(self.params), self.const)


class Class:
    def __init__(self, node):
        self.name = node['name']
        self.tag = node['tagUsed']
        self.bases = [b['type']['qualType'] for b in node.get('bases', [])]
        self.members = []
        self.polymorphic = False
        self.abstract = False


class Variable:
    def __init__(self, node):
        self.cls = None
        self.kind = 'var'
        self.name = node['name']
        self.access = 'public'
        self.msvc = self.gnu = self.gnu_raw = None


def load_interface(ast, include_dir):
    """The records and variables that the posio headers declare."""
    include_dir = os.path.realpath(include_dir) + os.sep
    current = [None]

    def see(loc):
        if not isinstance(loc, dict):
            return
        for k in ('spellingLoc', 'expansionLoc'):
            see(loc.get(k))
        if 'file' in loc:
            current[0] = os.path.realpath(loc['file'])

    def follow(node):
        # clang names a file only where it changes, in print order.
        see(node.get('loc'))
        rng = node.get('range') or {}
        see(rng.get('begin'))
        see(rng.get('end'))
        for child in node.get('inner', []):
            follow(child)

    classes, variables = [], []
    for node in ast.get('inner', []):
        see(node.get('loc'))
        in_posio = current[0] is not None and current[0].startswith(include_dir)
        if in_posio and node['kind'] == 'CXXRecordDecl' and node.get('completeDefinition') \
                and not node.get('isImplicit'):
            cls = Class(node)
            access = 'private' if cls.tag == 'class' else 'public'
            for m in node.get('inner', []):
                if m['kind'] == 'AccessSpecDecl':
                    access = m['access']
                elif m['kind'] in ('CXXConstructorDecl', 'CXXDestructorDecl', 'CXXMethodDecl') \
                        and not m.get('isImplicit') and not m.get('explicitlyDeleted'):
                    cls.members.append(Member(cls, m, access))
            classes.append(cls)
        elif in_posio and node['kind'] == 'VarDecl' and node.get('storageClass') == 'extern':
            variables.append(Variable(node))
        rest = dict(node)
        rest.pop('loc', None)
        follow(rest)

    by_name = {c.name: c for c in classes}
    for c in classes:  # declaration order: bases come first
        own_virtual = any(m.virtual or m.pure for m in c.members)
        c.polymorphic = own_virtual or any(by_name[b].polymorphic for b in c.bases if b in by_name)
        c.abstract = any(m.pure for m in c.members)
    return classes, variables, by_name


def pure_methods(cls, by_name):
    """Pure virtual members of cls and its bases that nothing below overrides."""
    chain = []
    c = cls
    while c is not None:
        chain.append(c)
        c = by_name.get(c.bases[0]) if c.bases else None
    seen, pure = set(), []
    for c in chain:
        for m in c.members:
            if m.kind == 'method' and not m.static:
                if m.key() not in seen and m.pure:
                    pure.append(m)
                seen.add(m.key())
    return pure


# ---- 2. names, by probing ---------------------------------------------------

def args(m):
    return ', '.join('posio_arg<%s>()' % t for t in m.params)


def probe_source(callables, by_name):
    out = ['// Generated by msvc_abi.py: one call per member a host can call.',
           '#define POSIO_STATIC 1',
           '#include "posio/posio.h"',
           'inline void* operator new(__SIZE_TYPE__, void* p) noexcept { return p; }',
           'template <class T> T posio_arg();']
    for i, m in enumerate(callables):
        fn = 'extern "C" void posio_probe_%d(void* p)' % i
        if m.kind == 'var':
            out.append('extern "C" const void* posio_probe_%d(void* p) { (void)p; return &%s; }' % (i, m.name))
        elif m.kind == 'ctor' and m.cls.abstract:
            # An abstract class is built only as a base: a final class of the
            # probe's own does it, in the probe function (always_inline).
            t = 'posio_probe_%d_t' % i
            out.append('namespace { struct %s final : %s {' % (t, m.cls.name))
            out.append('  __attribute__((always_inline)) %s() : %s(%s) {}' % (t, m.cls.name, args(m)))
            for p in pure_methods(m.cls, by_name):
                out.append('  %s %s(%s)%s override { __builtin_unreachable(); }'
                           % (p.ret, p.name, ', '.join(p.params), ' const' if p.const else ''))
            out.append('}; }')
            out.append('%s { ::new (p) %s(); }' % (fn, t))
        elif m.kind == 'ctor':
            out.append('%s { ::new (p) %s(%s); }' % (fn, m.cls.name, args(m)))
        elif m.kind == 'dtor':
            out.append('%s { static_cast<%s*>(p)->%s::%s(); }' % (fn, m.cls.name, m.cls.name, m.name))
        elif m.static:
            out.append('%s { (void)p; (void)%s::%s(%s); }' % (fn, m.cls.name, m.name, args(m)))
        else:
            out.append('%s { (void)static_cast<%s*>(p)->%s::%s(%s); }'
                       % (fn, m.cls.name, m.cls.name, m.name, args(m)))
    return '\n'.join(out) + '\n'


def c_prefix(obj):
    return '_' if obj.machine == coff.I386 else ''


def probed_names(obj, count):
    """The one external symbol that each probe function refers to."""
    pre = c_prefix(obj)
    names = []
    for i in range(count):
        sym = obj.defined('%sposio_probe_%d' % (pre, i))
        if sym is None:
            fail('probe %d is missing from the object' % i)
        ext = [n for n in obj.external_names(obj.section(sym)) if 'posio_arg' not in n]
        if len(set(ext)) != 1:
            fail('%s: probe %d refers to %r, expected one symbol' % (obj.path, i, ext))
        names.append(ext[0])
    return names


# ---- 3. and 4. virtual tables ------------------------------------------------

def copy_constructor(cls):
    for m in cls.members:
        if m.kind == 'ctor' and m.params in (['const %s &' % cls.name], ['%s &' % cls.name]):
            return m
    return None


def tables_source(classes, by_name):
    out = ['// Generated by msvc_abi.py: copy constructors, so that the',
           '// compiler emits each virtual table and its RTTI records.',
           '#define POSIO_STATIC 1',
           '#include "posio/posio.h"']
    for c in classes:
        cc = copy_constructor(c)
        base = ' : %s(o)' % c.bases[0] if c.bases else ''
        out.append('%s::%s(%s o)%s { (void)o; }' % (c.name, c.name, cc.params[0], base))
    return '\n'.join(out) + '\n'


def extent(obj, sym):
    """The bytes of a symbol: up to the next symbol of its section."""
    sec = obj.section(sym)
    end = len(sec.data)
    for s in obj.symbols:
        if s.section == sym.section and sym.value < s.value < end:
            end = s.value
    return sec, sym.value, end


def data_refs(obj, section):
    """Defined non-code symbols that a section refers to."""
    out = []
    for _, name, _ in section.relocs:
        s = obj.defined(name)
        if s is not None and not (obj.section(s).characteristics & 0x20):
            out.append(name)
    return out


def msvc_table(obj, ctor_name, ps):
    """The MSVC virtual table that a copy constructor installs: its name,
    the complete object locator's symbol and the slots' symbols."""
    ctor = obj.defined(ctor_name)
    if ctor is None:
        fail(ctor_name + ' not in the MSVC tables probe')
    refs = sorted(set(data_refs(obj, obj.section(ctor))))
    if len(refs) != 1:
        fail('%s installs %r, expected one table' % (ctor_name, refs))
    vt = obj.defined(refs[0])
    sec = obj.section(vt)
    relocs = {off: name for off, name, _ in sec.relocs}
    col = relocs.get(vt.value - ps)
    slots = []
    off = vt.value
    while off in relocs:
        slots.append(relocs[off])
        off += ps
    if col is None or not slots:
        fail('the table %s has no locator or no slots' % refs[0])
    return refs[0], col, slots


class GnuObjects:
    """The library's objects as g++ made them."""

    def __init__(self, paths):
        self.objs = [coff.ObjectFile(p) for p in paths]

    def find(self, raw):
        for o in self.objs:
            s = o.defined(raw)
            if s is not None:
                return o, s
        return None, None

    def place(self, raw):
        """Where a symbol is defined (None when in no object), so that two
        names of one function (g++'s constructor and destructor variants)
        compare equal."""
        o, s = self.find(raw)
        return None if o is None else (o.path, s.section, s.value)

    def target(self, obj, section, off, name):
        """The external name a relocation means. The assembler refers to a
        function of the same object through its section's symbol plus an
        offset; that becomes the function's own name."""
        sym = obj.defined(name)
        if sym is None or sym.storage == 2:
            return name
        addend = int.from_bytes(section.data[off:off + 4], 'little')
        names = sorted(s.name for s in obj.symbols
                       if s.section == sym.section and s.storage == 2 and s.value == sym.value + addend)
        if not names:
            fail('%s: nothing external at %s+%d' % (obj.path, name, addend))
        return names[0]

    def table(self, ctor_raw, ps):
        """g++'s virtual table that a constructor installs, and its slots."""
        o, ctor = self.find(ctor_raw)
        if o is None:
            fail(ctor_raw + ' is defined in no library object')
        sec = o.section(ctor)
        refs = set()
        for off, name, _ in sec.relocs:
            oo, s = self.find(name) if o.defined(name) is None else (o, o.defined(name))
            if oo is not None and not (oo.section(s).characteristics & 0x20):
                refs.add(name if s.storage == 2 else self.target(o, sec, off, name))
        if len(refs) != 1:
            fail('%s installs %r, expected one table' % (ctor_raw, sorted(refs)))
        name = refs.pop()
        o, vt = self.find(name)
        sec, begin, end = extent(o, vt)
        relocs = {off: n for off, n, _ in sec.relocs}
        slots = []
        for off in range(begin + 2 * ps, end, ps):  # after offset-to-top and type info
            if off not in relocs:
                break
            slots.append(self.target(o, sec, off, relocs[off]))
        return name, slots


# ---- the RTTI records, as assembly ---------------------------------------------

def rtti_asm(obj, roots, label_of, ps):
    """Copies the records reachable from roots (symbols of the MSVC probe)
    word by word; references become references to copies, references to
    what the probe does not define (type_info's table) become 0."""
    absolute = coff.REL_ABSOLUTE[obj.machine]
    image = coff.REL_IMAGE[obj.machine]
    lines, todo, done = [], list(roots), set()
    while todo:
        name = todo.pop(0)
        if name in done:
            continue
        done.add(name)
        sym = obj.defined(name)
        sec, begin, end = extent(obj, sym)
        relocs = {off: (n, t) for off, n, t in sec.relocs if begin <= off < end}
        # A type descriptor caches its readable name in place: writable.
        lines.append('.section .data$posio_msvc_rtti,"w"')
        lines.append('.balign %d' % ps)
        lines.append('%s:  # %s' % (label_of(name), name))
        off = begin
        while off < end:
            if off in relocs:
                target, rtype = relocs[off]
                size = absolute.get(rtype) or image.get(rtype)
                if size is None:
                    fail('relocation type %#x in %s' % (rtype, name))
                addend = int.from_bytes(sec.data[off:off + size], 'little')
                if obj.defined(target) is None:
                    ref = '0'
                else:
                    todo.append(target)
                    ref = label_of(target) + ('+%d' % addend if addend else '')
                directive = ('.long', '.quad')[size == 8] if rtype in absolute else '.rva'
                lines.append('%s %s' % (directive, ref))
                off += size
            else:
                run_end = min([end] + [o for o in relocs if o > off])
                chunk = sec.data[off:run_end]
                for k in range(0, len(chunk), 16):
                    lines.append('.byte ' + ','.join(str(b) for b in chunk[k:k + 16]))
                off = run_end
    return lines


# ---- output -------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--msvc-cxx', required=True, help='clang++ command line for MSVC mode')
    ap.add_argument('--gnu-cxx', required=True, help='the library compiler\'s command line')
    ap.add_argument('--include-dir', required=True)
    ap.add_argument('--header', default='posio/posio.h')
    ap.add_argument('--base-def', required=True)
    ap.add_argument('--gnu-objects', required=True, help='file listing the library objects, ; or newline separated')
    ap.add_argument('--work', required=True)
    ap.add_argument('--out-def', required=True)
    ap.add_argument('--out-cpp', required=True)
    ap.add_argument('--out-asm', required=True)
    ap.add_argument('--out-json', required=True)
    a = ap.parse_args()

    msvc = shlex.split(a.msvc_cxx) + ['-I', a.include_dir, '-std=c++17']
    gnu = shlex.split(a.gnu_cxx) + ['-I', a.include_dir, '-std=c++17']
    os.makedirs(a.work, exist_ok=True)
    w = lambda n: os.path.join(a.work, n)

    with open(w('interface.cpp'), 'w') as f:
        f.write('#include "%s"\n' % a.header)
    ast = json.loads(run(msvc + ['-fsyntax-only', '-Xclang', '-ast-dump=json', w('interface.cpp')]))
    classes, variables, by_name = load_interface(ast, a.include_dir)
    del ast
    if not classes:
        fail('no classes found in ' + a.header)

    # Pure members have no definition to export.
    callables = [m for c in classes for m in c.members if m.access != 'private' and not m.pure]
    callables += variables
    with open(w('probe.cpp'), 'w') as f:
        f.write(probe_source(callables, by_name))
    run(msvc + ['-ffunction-sections', '-c', w('probe.cpp'), '-o', w('probe_msvc.obj')])
    run(gnu + ['-O0', '-ffunction-sections', '-c', w('probe.cpp'), '-o', w('probe_gnu.obj')])
    ms_obj = coff.ObjectFile(w('probe_msvc.obj'))
    gnu_obj = coff.ObjectFile(w('probe_gnu.obj'))
    ps = 8 if ms_obj.machine == coff.AMD64 else 4
    gpre = c_prefix(gnu_obj)
    for m, ms, g in zip(callables, probed_names(ms_obj, len(callables)),
                        probed_names(gnu_obj, len(callables))):
        m.msvc, m.gnu_raw = ms, g
        m.gnu = g[len(gpre):] if gpre and g.startswith(gpre) else g

    concrete = [c for c in classes if c.polymorphic and not c.abstract]
    for c in concrete:
        if copy_constructor(c) is None:
            fail(c.name + ' declares no copy constructor to emit its table with')
    with open(w('tables.cpp'), 'w') as f:
        f.write(tables_source(concrete, by_name))
    run(msvc + ['-ffunction-sections', '-c', w('tables.cpp'), '-o', w('tables_msvc.obj')])
    tab_obj = coff.ObjectFile(w('tables_msvc.obj'))

    with open(a.gnu_objects) as f:
        paths = [p for p in re.split(r'[;\n]', f.read()) if p.strip()]
    lib = GnuObjects([p.strip() for p in paths])

    paired = {m.msvc: m for m in callables}
    tables = []
    for c in concrete:
        cc = copy_constructor(c)
        ms_name, col, ms_slots = msvc_table(tab_obj, cc.msvc, ps)
        gnu_name, gnu_slots = lib.table(cc.gnu_raw, ps)
        if len(gnu_slots) < len(ms_slots):
            fail('%s: g++ table has %d slots, MSVC expects %d' % (c.name, len(gnu_slots), len(ms_slots)))
        deleting = []
        for k, s in enumerate(ms_slots):
            if s in paired:
                if lib.place(paired[s].gnu_raw) != lib.place(gnu_slots[k]):
                    fail('%s slot %d: MSVC expects %s, g++ has %s' % (c.name, k, s, gnu_slots[k]))
            else:
                # Only the deleting destructor has no member of its own.
                deleting.append((s, gnu_slots[k]))
        if len(deleting) != 1 or lib.place(deleting[0][1]) in {lib.place(m.gnu_raw) for m in callables}:
            fail('%s: the slots %r have no counterpart' % (c.name, deleting))
        tables.append(dict(cls=c.name, msvc_table=ms_name, locator=col, msvc_slots=ms_slots,
                           gnu_table=gnu_name, gnu_slots=gnu_slots, deleting=deleting[0]))

    strip = lambda raw: raw[len(gpre):] if gpre and raw.startswith(gpre) else raw
    cpre = gpre  # C names of the generated code carry the same prefix

    # -- the shims and tables
    thiscall = '__attribute__((thiscall))' if ms_obj.machine == coff.I386 else ''
    cpp = ['// Generated by cmake/msvc/msvc_abi.py from the public headers; do not edit.',
           '#include "posio/posio.h"',
           '#include "exports/msvc_glue.h"',
           '']
    exports = []  # one per callable, in order; then the tables'
    table_label = {t['cls']: 'posio_msvc_vftable_%s' % t['cls'] for t in tables}
    for c in concrete:
        cpp.append('extern "C" const void* const %s[];' % table_label[c.name])
    for i, m in enumerate(callables):
        if m.kind == 'var':
            exports.append('%s=%s DATA' % (m.msvc, m.gnu))
            continue
        params = ['%s a%d' % (t, k) for k, t in enumerate(m.params)]
        names = ', '.join('a%d' % k for k in range(len(m.params)))
        if m.kind == 'ctor':
            decl = ', '.join(['void* self'] + params)
            cpp.append('// %s' % m.msvc)
            cpp.append('extern "C" %s void posio_gcc_%d(%s) __asm__("%s");' % (thiscall, i, decl, m.gnu_raw))
            cpp.append('extern "C" %s void* posio_msvc_ctor_%d(%s) noexcept {' % (thiscall, i, decl))
            cpp.append('    posio_gcc_%d(%s);' % (i, ', '.join(['self'] + ['a%d' % k for k in range(len(m.params))])))
            if m.cls.name in table_label:
                cpp.append('    posio::msvc::use_table(self, %s);' % table_label[m.cls.name])
            cpp.append('    return self;')
            cpp.append('}')
            exports.append('%s=posio_msvc_ctor_%d' % (m.msvc, i))
        elif m.static and re.fullmatch(r'(\w+) \*', m.ret) and m.ret[:-2] in by_name \
                and by_name[m.ret[:-2]].polymorphic:
            # Objects the library makes for an MSVC host get MSVC tables.
            cpp.append('// %s' % m.msvc)
            cpp.append('extern "C" %s posio_gcc_%d(%s) __asm__("%s");' % (m.ret, i, ', '.join(m.params), m.gnu_raw))
            cpp.append('extern "C" %s posio_msvc_make_%d(%s) noexcept {' % (m.ret, i, ', '.join(params)))
            cpp.append('    %s made = posio_gcc_%d(%s);' % (m.ret, i, names))
            cpp.append('    posio::msvc::adopt(made);')
            cpp.append('    return made;')
            cpp.append('}')
            exports.append('%s=posio_msvc_make_%d' % (m.msvc, i))
        else:
            exports.append('%s=%s' % (m.msvc, m.gnu))

    rtti_labels = {}

    def label_of(name):
        if name not in rtti_labels:
            rtti_labels[name] = '%sposio_msvc_rtti_%d' % (cpre, len(rtti_labels))
        return rtti_labels[name]

    asm = rtti_asm(tab_obj, [t['locator'] for t in tables], label_of, ps)
    word = '.long' if ps == 4 else '.quad'
    asm.append('.section .rdata$posio_msvc_tables,"dr"')
    for t in tables:
        label = cpre + table_label[t['cls']]
        asm += ['.balign %d' % ps, '%s %s' % (word, label_of(t['locator'])),
                '.globl %s' % label, '%s:  # %s' % (label, t['msvc_table'])]
        asm += ['%s %s' % (word, s) for s in t['gnu_slots']]
        exports.append('%s=%s DATA' % (t['msvc_table'], table_label[t['cls']]))
        exports.append('%s=%s' % (t['deleting'][0], strip(t['deleting'][1])))
    asm += ['.balign %d' % ps, '.globl %sposio_msvc_vtables' % cpre, '%sposio_msvc_vtables:' % cpre]
    for t in tables:
        asm.append('%s %s+%d, %s%s' % (word, t['gnu_table'], 2 * ps, cpre, table_label[t['cls']]))
    asm.append('%s 0, 0' % word)

    with open(a.base_def) as f:
        base = f.read()
    with open(a.out_def, 'w') as f:
        f.write(base.rstrip('\n') + '\n\n; ---- MSVC names (generated by cmake/msvc/msvc_abi.py) ----\n')
        f.write('\n'.join(exports) + '\n; ---- end MSVC names ----\n')
    with open(a.out_cpp, 'w') as f:
        f.write('\n'.join(cpp) + '\n')
    with open(a.out_asm, 'w') as f:
        f.write('# Generated by cmake/msvc/msvc_abi.py: the MSVC RTTI records and virtual\n'
                '# tables of the exported classes; do not edit.\n')
        f.write('\n'.join(asm) + '\n')
    with open(a.out_json, 'w') as f:
        json.dump(dict(
            pointer_size=ps,
            members=[dict(cls=m.cls.name if m.cls else None, name=m.name, kind=m.kind,
                          msvc=m.msvc, gnu=m.gnu, target=e.split('=', 1)[1].split()[0])
                     for m, e in zip(callables, exports)],
            tables=tables,
            rtti={name: label for name, label in rtti_labels.items()},
        ), f, indent=1)


if __name__ == '__main__':
    main()
