#!/usr/bin/env python3
"""Makes the description of posio's C interface (SCHEMA.md) from the public
headers and the module definition.

Everything comes from the compiler, nothing is typed here:
  - clang's AST of include/posio/posio.h, compiled as C for i686-w64-mingw32
    and x86_64-w64-mingw32, gives the functions, parameter types, records,
    enums, callbacks and the role annotations (export.h, POSIO_DESCRIBE);
  - clang's record layouts give every size and offset per architecture;
  - the preprocessor gives the constants of the headers and the result-code
    table POSIO_RESULT_CODES with each code's sentence;
  - src/exports/posio.def (and posio-x64.def) say which names are exported.

Usage: describe.py [--root DIR] [--clang clang] --out posio-api.json
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ARCHS = {'x86': 'i686-w64-mingw32', 'x64': 'x86_64-w64-mingw32'}
# The build's own definitions (cmake/windows.cmake), so that the headers
# are read as the library is built.
DEFINES = ['UNICODE', '_UNICODE', 'WIN32_LEAN_AND_MEAN', '_WIN32_WINNT=0x0601']
# System records that a binding passes as an opaque pointer only: their
# fields belong to another runtime.
OPAQUE_SYSTEM = {'FILE', '_iobuf'}


def fail(msg):
    sys.exit('describe.py: ' + msg)


def run(cmd, stdin=None):
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        fail('%s failed:\n%s' % (' '.join(cmd), p.stderr.decode(errors='replace')[-3000:]))
    return p.stdout.decode('utf-8', errors='replace')


# ---- the module definition --------------------------------------------------

def parse_def(path):
    """[(export name, C name, is data)] in the file's order."""
    out = []
    in_exports = False
    for line in open(path, encoding='utf-8'):
        line = line.split(';', 1)[0].strip()
        if not line:
            continue
        if line.upper() == 'EXPORTS':
            in_exports = True
            continue
        if not in_exports or line.upper().startswith('LIBRARY'):
            continue
        data = line.endswith(' DATA')
        line = line[:-5].strip() if data else line
        if '=' in line:
            name, internal = (s.strip() for s in line.split('=', 1))
        else:
            name = internal = line
        out.append((name, re.sub(r'@\d+$', '', internal), data))
    return out


# ---- clang ------------------------------------------------------------------

def clang_cmd(clang, root, triple, extra):
    return ([clang, '--target=' + triple, '-x', 'c', '-std=c11', '-fsyntax-only',
             '-I', os.path.join(root, 'include'), '-DPOSIO_DESCRIBE']
            + ['-D' + d for d in DEFINES] + extra + ['-'])


def macros(clang, root, triple):
    """Object-like macros defined in the public headers: {name: body}."""
    text = run(clang_cmd(clang, root, triple, ['-E', '-dD'])[:-1] + ['-'],
               stdin=b'#include "posio/posio.h"\n').split('\n')
    inc = os.path.join(root, 'include', 'posio') + os.sep
    cur = None
    out = {}
    for line in text:
        m = re.match(r'# \d+ "([^"]*)"', line)
        if m:
            cur = m.group(1)
            continue
        m = re.match(r'#define (\w+)(\(([^)]*)\))? ?(.*)$', line)
        if m and cur and cur.startswith(inc):
            out[m.group(1)] = {'params': m.group(3), 'body': m.group(4),
                               'header': os.path.basename(cur)}
    return out


def integer_macros(macs):
    """The names of macros that may be integer constants (tried by the AST pass)."""
    return [n for n, m in macs.items()
            if m['params'] is None and re.search(r'\d', m['body'])
            and '"' not in m['body'] and '__attribute__' not in m['body']]


class Locs:
    """Follows clang's JSON dump, which names a file only where it changes."""

    def __init__(self):
        self.last = None

    def bare(self, loc):
        if 'file' in loc:
            self.last = loc['file']

    def loc(self, loc):
        if not loc:
            return self.last
        if 'spellingLoc' in loc:
            self.bare(loc['spellingLoc'])
            self.bare(loc['expansionLoc'])
        else:
            self.bare(loc)
        return self.last

    def walk(self, node, visit, depth=0):
        f = self.loc(node.get('loc'))
        rng = node.get('range') or {}
        self.loc(rng.get('begin'))
        begin = rng.get('begin') or {}
        begin = begin.get('expansionLoc', begin)
        if 'offset' in begin:
            node['_begin'] = (self.last, begin['offset'])
        self.loc(rng.get('end'))
        visit(node, f, depth)
        for c in node.get('inner', []):
            self.walk(c, visit, depth + 1)


def ast(clang, root, triple, probes):
    src = '#include "posio/posio.h"\n' + ''.join(
        'enum { posio_probe_%s = (%s) };\n' % (n, n) for n in probes)
    return json.loads(run(clang_cmd(clang, root, triple, ['-Xclang', '-ast-dump=json']),
                          stdin=src.encode()))


def layouts(clang, root, triple):
    """{record tag: {'size', 'align', 'lines': [(depth, byte, bits, text)]}}"""
    text = run(clang_cmd(clang, root, triple, ['-Xclang', '-fdump-record-layouts-complete']),
               stdin=b'#include "posio/posio.h"\n')
    out = {}
    cur = None
    for line in text.split('\n'):
        m = re.match(r'^\s*(\d+)(?::(\d+)-(\d+))? \| (\s*)(.*?)\s*$', line)
        if m:
            depth = len(m.group(4)) // 2
            if depth == 0:
                tag = re.sub(r'^(struct|union) ', '', m.group(5))
                cur = out.setdefault(tag, {'lines': [], 'kind': m.group(5).split()[0]})
                cur['lines'] = []
                continue
            bits = (int(m.group(2)), int(m.group(3)) - int(m.group(2)) + 1) if m.group(2) else None
            cur['lines'].append((depth, int(m.group(1)), bits, m.group(5)))
            continue
        m = re.match(r'^\s*\| \[sizeof=(\d+), (?:dsize=\d+, )?align=(\d+)', line)
        if m and cur is not None:
            cur['size'], cur['align'] = int(m.group(1)), int(m.group(2))
            cur = None
    return out


def field_offsets(lay):
    """{field name: (byte offset, bits)} of a record, anonymous members flattened."""
    out = {}
    stack = []  # depths of named nested records, whose inner lines are theirs
    for depth, off, bits, text in lay['lines']:
        while stack and depth <= stack[-1]:
            stack.pop()
        if stack:
            continue
        if '(anonymous' in text or text.endswith(')'):
            continue  # an anonymous member: its fields are the record's
        name = text.split()[-1]
        out[name] = (off, bits)
        if text.startswith(('struct ', 'union ')):
            stack.append(depth)
    return out


# ---- types -----------------------------------------------------------------

BUILTIN = {  # name: (kind, size, signed); the same on both (LLP64) targets
    'void': ('void', 0, None), '_Bool': ('bool', 1, False),
    'char': ('char', 1, True), 'signed char': ('int', 1, True), 'unsigned char': ('int', 1, False),
    'short': ('int', 2, True), 'unsigned short': ('int', 2, False),
    'int': ('int', 4, True), 'unsigned int': ('int', 4, False),
    'long': ('int', 4, True), 'unsigned long': ('int', 4, False),
    'long long': ('int', 8, True), 'unsigned long long': ('int', 8, False),
    'float': ('float', 4, True), 'double': ('float', 8, True),
}
ALIASES = {'short int': 'short', 'long int': 'long', 'long long int': 'long long',
           'unsigned': 'unsigned int', 'signed': 'int', 'signed int': 'int',
           'unsigned short int': 'unsigned short', 'unsigned long int': 'unsigned long',
           'unsigned long long int': 'unsigned long long', 'signed short': 'short',
           'signed long': 'long', 'signed long long': 'long long', '__int64': 'long long',
           'unsigned __int64': 'unsigned long long'}
WIDE = {'wchar_t', 'WCHAR'}


def split_top(s, sep=','):
    out, depth, cur = [], 0, ''
    for ch in s:
        if ch in '([':
            depth += 1
        elif ch in ')]':
            depth -= 1
        if ch == sep and depth == 0:
            out.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


class Types:
    """Turns clang's type spellings of one architecture into type objects."""

    def __init__(self, arch, typedefs, records):
        self.arch = arch
        self.ptr = 4 if arch == 'x86' else 8
        self.typedefs = typedefs      # name: spelled type
        self.records = records        # tag: RecordDecl (complete ones)
        self.used_records = set()     # tags reached

    def callconv(self, s):
        m = re.search(r'__attribute__\(\((cdecl|stdcall|fastcall|thiscall|ms_abi)\)\)', s)
        cc = m.group(1) if m else 'cdecl'
        return 'cdecl' if cc == 'ms_abi' else cc

    def strip_attrs(self, s):
        return re.sub(r'\s*__attribute__\(\([^()]*(\([^()]*\))?[^()]*\)\)', '', s).strip()

    def parse(self, s):
        s = s.strip()
        cc = self.callconv(s)
        s = self.strip_attrs(s)
        m = re.match(r'^(.*)\(\*\s*(const)?\s*\)\s*\((.*)\)$', s)
        if m:  # a pointer to a function: a callback
            return {'kind': 'pointer', 'const': False, 'size': self.ptr,
                    'to': self.function(m.group(1), m.group(3), cc)}
        m = re.match(r'^([^()]*?)\s*\((.*)\)$', s)
        if m:  # a function type (a declaration's)
            return self.function(m.group(1), m.group(2), cc)
        m = re.match(r'^(.*?)\s*\[(\d+)\]$', s)
        if m:
            of = self.parse(m.group(1))
            return {'kind': 'array', 'of': of, 'count': int(m.group(2)),
                    'size': of['size'] * int(m.group(2))}
        m = re.match(r'^(.*)\*\s*(const)?$', s)
        if m:
            to = self.parse(m.group(1))
            return {'kind': 'pointer', 'to': to, 'size': self.ptr}
        const = bool(re.search(r'\bconst\b', s))
        base = re.sub(r'\b(const|volatile|restrict|__restrict)\b', '', s).strip()
        base = re.sub(r'\s+', ' ', base)
        t = self.base(base)
        if const:
            t = dict(t, const=True)
        return t

    def function(self, ret, params, cc):
        ps = [] if params.strip() in ('', 'void') else split_top(params)
        return {'kind': 'function', 'callconv': cc, 'result': self.parse(ret),
                'params': [self.parse(p) for p in ps]}

    def base(self, name):
        name = ALIASES.get(name, name)
        if name in WIDE:
            return {'kind': 'wchar', 'size': 2, 'signed': False, 'c': name}
        if name in BUILTIN:
            kind, size, signed = BUILTIN[name]
            t = {'kind': kind, 'size': size, 'c': name}
            if kind in ('int', 'char'):
                t['signed'] = signed
            return t
        m = re.match(r'^(struct|union|enum) (\w+)$', name)
        if m:
            if m.group(1) == 'enum':
                return {'kind': 'int', 'size': 4, 'signed': True, 'c': name}
            return self.record(m.group(2))
        if name in self.typedefs:
            under = self.typedefs[name]
            if re.match(r'^struct \w+__ \*$', under):  # DECLARE_HANDLE: HWND, HBITMAP
                return {'kind': 'handle', 'size': self.ptr, 'c': name}
            t = self.parse(under)
            if t['kind'] == 'record':
                return t
            t = dict(t, c=name)
            if t['kind'] == 'pointer' and t['to']['kind'] in ('void', 'opaque'):
                t['kind'] = 'handle'  # HANDLE, HWND, HBITMAP: pointer-sized, opaque
                del t['to']
            return t
        fail('%s: unknown type %r' % (self.arch, name))

    def record(self, tag):
        if tag in OPAQUE_SYSTEM or tag not in self.records:
            return {'kind': 'opaque', 'size': 0, 'c': tag}
        self.used_records.add(tag)
        return {'kind': 'record', 'tag': tag, 'size': None}


def merge(a, b, path='type'):
    """One type object from the x86 and x64 readings of one C type."""
    if a.get('kind') != b.get('kind') and {a.get('kind'), b.get('kind')} != {'int'}:
        fail('%s differs in kind between the architectures: %r / %r' % (path, a, b))
    out = {}
    for k in sorted(set(a) | set(b)):
        va, vb = a.get(k), b.get(k)
        if isinstance(va, dict) and isinstance(vb, dict):
            out[k] = merge(va, vb, path + '.' + k)
        elif isinstance(va, list) and isinstance(vb, list):
            out[k] = [merge(x, y, '%s.%s[%d]' % (path, k, i)) for i, (x, y) in enumerate(zip(va, vb))]
        elif k in ('size', 'count', 'offset'):
            out[k] = va if va == vb else {'x86': va, 'x64': vb}
        elif va == vb:
            out[k] = va
        elif k == 'callconv':
            out[k] = va  # x64 has one convention; the declaration's is the x86 one
        elif k in ('c', 'signed'):
            out[k] = va  # a typedef spelled alike; the x86 reading names it
        else:
            fail('%s.%s differs between the architectures: %r / %r' % (path, k, va, vb))
    return out


# ---- roles -----------------------------------------------------------------

# The role macros of export.h, as the headers write them.
ROLE_MACROS = {
    'POSIO_IN_BUF': lambda n: {'dir': 'in', 'count': n},
    'POSIO_OUT_BUF': lambda n: {'dir': 'out', 'count': n},
    'POSIO_INOUT_BUF': lambda n: {'dir': 'inout', 'count': n},
    'POSIO_CAP_COUNT': lambda n: {'dir': 'inout', 'capcount': True},
    'POSIO_KEPT': lambda n: {'kept': True},
    'POSIO_LIB_OWNED': lambda n: {'dir': 'in', 'opaque': True},
    'POSIO_TEXT': lambda n: {'text': n},
}
_sources = {}


def annotations(node):
    """The role macros written after a parameter: clang's annotations of it
    point at each macro's use in the header, where its text is read."""
    out, seen = {}, set()
    for a in node.get('inner', []):
        if a.get('kind') != 'AnnotateAttr' or '_begin' not in a or a['_begin'] in seen:
            continue
        seen.add(a['_begin'])
        path, off = a['_begin']
        if path not in _sources:
            _sources[path] = open(path, 'rb').read().decode('utf-8')
        m = re.match(r'(POSIO_\w+)\s*(?:\(([^()]*(?:\([^()]*\)[^()]*)*)\))?', _sources[path][off:])
        if not m or m.group(1) not in ROLE_MACROS:
            fail('%s:%d: an annotation that is no role macro' % (path, off))
        out.update(ROLE_MACROS[m.group(1)]((m.group(2) or '').strip()))
    return out


def role(t, notes):
    """What a parameter is for: the header's role macros, else what its type says."""
    r = dict(notes)
    if 'dir' in r:
        return r
    if t['kind'] != 'pointer':
        return dict(r, dir='in')
    to = t['to']
    if to['kind'] == 'function':
        return dict(r, dir='in', callback=True)
    if to.get('const'):
        if to['kind'] in ('char', 'wchar') and 'count' not in r:
            return dict(r, dir='in', string='wide' if to['kind'] == 'wchar' else r.get('text', 'ansi'))
        return dict(r, dir='in')
    if to['kind'] in ('pointer', 'handle'):
        return dict(r, dir='inout')   # the library may set it: a pointer or handle variable
    if to['kind'] == 'record':
        return dict(r, dir='inout')
    if to['kind'] in ('void', 'opaque'):
        return dict(r, dir='in', opaque=True)
    return dict(r, dir='out')


# ---- the description ---------------------------------------------------------

def read_arch(clang, root, arch, probes):
    triple = ARCHS[arch]
    with concurrent.futures.ThreadPoolExecutor(2) as ex:
        fa = ex.submit(ast, clang, root, triple, probes)
        fl = ex.submit(layouts, clang, root, triple)
        tree, lay = fa.result(), fl.result()
    inc = os.path.join(root, 'include', 'posio') + os.sep
    top = {'functions': {}, 'typedefs': {}, 'records': {}, 'record_files': {}, 'enums': [],
           'vars': {}, 'probes': {}}

    def visit(node, f, depth):
        kind = node.get('kind')
        if depth == 1:
            name = node.get('name')
            ours = bool(f and f.startswith(inc))
            if kind == 'FunctionDecl' and ours:
                top['functions'][name] = (node, os.path.basename(f))
            elif kind == 'TypedefDecl':
                top['typedefs'].setdefault(name, node['type']['qualType'])
                if ours:
                    top.setdefault('our_typedefs', {})[name] = os.path.basename(f)
            elif kind == 'RecordDecl' and node.get('completeDefinition') and name:
                top['records'][name] = node
                top['record_files'][name] = os.path.basename(f) if ours else None
            elif kind == 'VarDecl' and ours:
                top['vars'][name] = (node, os.path.basename(f))
            elif kind == 'EnumDecl' and ours:
                top['enums'].append((node, os.path.basename(f)))
            elif kind == 'EnumDecl':
                for c in node.get('inner', []):
                    if c.get('name', '').startswith('posio_probe_'):
                        v = enum_value(c)
                        top['probes'][c['name'][len('posio_probe_'):]] = v
    Locs().walk(tree, visit)
    top['layouts'] = lay
    return top


def enum_value(c):
    for i in c.get('inner', []):
        if i.get('kind') == 'ConstantExpr' and 'value' in i:
            return int(i['value'])
    return None


def record_names(info):
    """Tag -> the name a host knows the record by: a plain typedef of it, else the tag."""
    names = {}
    for name, spelled in info['typedefs'].items():
        m = re.match(r'^struct (\w+)$', spelled)
        if m and m.group(1) in info['records']:
            tag = m.group(1)
            ours = name in info.get('our_typedefs', {})
            # prefer the header's own typedef, then the tag's twin, then the shortest
            best = names.get(tag)
            if best is None or (ours, name == tag, -len(name)) > best[0]:
                names[tag] = ((ours, name == tag, -len(name)), name)
    return {tag: v[1] for tag, v in names.items()}


def describe(root, clang):
    macs = macros(clang, root, ARCHS['x86'])
    probes = integer_macros(macs)
    info = {a: read_arch(clang, root, a, probes) for a in ARCHS}
    x86, x64 = info['x86'], info['x64']
    types = {a: Types(a, info[a]['typedefs'], info[a]['records']) for a in ARCHS}

    exports = parse_def(os.path.join(root, 'src', 'exports', 'posio.def'))
    x64_extra = {c: n for n, c, _ in parse_def(os.path.join(root, 'src', 'exports', 'posio-x64.def'))}

    def both(fn):
        return merge(fn('x86'), fn('x64'))

    functions, data = [], []
    for name, cname, is_data in exports:
        if is_data:
            if cname not in x86['vars']:
                fail('%s is exported as data but no header declares it' % cname)
            node, header = x86['vars'][cname]
            data.append({'name': name, 'header': header,
                         'type': both(lambda a: types[a].parse(info[a]['vars'][cname][0]['type']['qualType']))})
            continue
        if cname not in x86['functions']:
            fail('%s is exported but no public header declares %s' % (name, cname))
        node, header = x86['functions'][cname]
        params = [p for p in node.get('inner', []) if p.get('kind') == 'ParmVarDecl']

        def fn_type(a):
            n = info[a]['functions'][cname][0]
            return types[a].parse(n['type']['qualType'])
        ft = both(fn_type)
        cc = types['x86'].callconv(node['type']['qualType'])
        ps = []
        for i, p in enumerate(params):
            t = ft['params'][i]
            ps.append({'name': p.get('name', 'arg%d' % i), 'type': t, 'role': role(t, annotations(p))})
        for p in ps:
            if 'count' in p['role']:
                p['role']['count'] = count_of(p['role']['count'], ps, macs, x86['probes'])
        entry = {'name': name, 'c_name': cname, 'header': header, 'callconv': cc,
                 'result': ft['result'], 'params': ps,
                 'exports': {'x86': [name], 'x64': [name] + ([x64_extra[cname]] if cname in x64_extra else [])}}
        if name != cname and not re.match(r'^_%s@\d+$' % re.escape(cname), name):
            entry['alias_of'] = cname
        functions.append(entry)

    # records: the headers' own, and every system record the interface reaches
    names = {a: record_names(info[a]) for a in ARCHS}
    tags = [t for t, f in x86['record_files'].items() if f]
    for t in tags:
        types['x86'].record(t)
    todo = sorted(types['x86'].used_records | types['x64'].used_records)
    records, seen = [], set()
    while todo:
        tag = todo.pop(0)
        if tag in seen:
            continue
        seen.add(tag)
        rec = {}
        for a in ARCHS:
            node = info[a]['records'][tag]
            lay = info[a]['layouts'].get(tag)
            if lay is None:
                fail('%s: no layout of %s' % (a, tag))
            offs = field_offsets(lay)
            fields = []
            before = set(types[a].used_records)
            for fname, ftype in record_fields(node, info[a]['records']):
                t = types[a].parse(ftype)
                off, bits = offs[fname]
                f = {'name': fname, 'type': t, 'offset': off}
                if bits:
                    f['bits'] = {'offset': bits[0], 'width': bits[1]}
                fields.append(f)
            ours = bool(x86['record_files'].get(tag))
            if not ours:  # a system record's pointers to other records stay opaque
                for t2 in types[a].used_records - before:
                    if not any(t2 == f['type'].get('tag') or t2 == f['type'].get('of', {}).get('tag')
                               for f in fields):
                        types[a].used_records.discard(t2)
            rec[a] = {'fields': fields, 'size': lay['size'], 'align': lay['align'], 'kind': lay['kind']}
        fx86, fx64 = rec['x86']['fields'], rec['x64']['fields']
        if [f['name'] for f in fx86] != [f['name'] for f in fx64]:
            fail('%s has other fields on x64' % tag)
        fields = []
        for f86, f64 in zip(fx86, fx64):
            f = merge(f86, f64, tag + '.' + f86['name'])
            f['offset'] = {'x86': f86['offset'], 'x64': f64['offset']}
            fields.append(f)
        size = {'x86': rec['x86']['size'], 'x64': rec['x64']['size']}
        align = {'x86': rec['x86']['align'], 'x64': rec['x64']['align']}
        records.append({
            'name': names['x86'].get(tag, tag), 'tag': tag, 'kind': rec['x86']['kind'],
            'origin': 'posio' if x86['record_files'].get(tag) else 'system',
            'header': x86['record_files'].get(tag),
            'size': size, 'align': align,
            'same_layout': size['x86'] == size['x64'] and all(f['offset']['x86'] == f['offset']['x64'] for f in fields),
            'fields': fields})
        todo += sorted((types['x86'].used_records | types['x64'].used_records) - seen)

    # every record reference carries the record's name
    by_tag = {r['tag']: r['name'] for r in records}

    def name_record(t):
        if t.get('kind') == 'record' and t['tag'] not in by_tag:
            c = t.pop('tag')
            t.update(kind='opaque', size=0, c=c)  # reached only through a system record
        if t.get('kind') == 'record':
            t['name'] = by_tag[t['tag']]
            sz = next(r['size'] for r in records if r['tag'] == t['tag'])
            t['size'] = sz['x86'] if sz['x86'] == sz['x64'] else sz
    for part in (functions, data, records):
        each_dict(part, name_record)
    for r in records:  # arrays of records: the size follows the element's
        for f in r['fields']:
            if f['type']['kind'] == 'array' and f['type']['of']['kind'] == 'record':
                f['type']['size'] = {a: size_of(f['type']['of'], a) * f['type']['count'] for a in ARCHS}

    # callbacks: the function-pointer typedefs the interface uses
    callbacks = {}

    def find_callback(t):
        if t.get('kind') == 'pointer' and t.get('to', {}).get('kind') == 'function' and t.get('c'):
            callbacks[t['c']] = {'name': t['c'], 'callconv': t['to']['callconv'],
                                 'result': t['to']['result'], 'params': t['to']['params']}
    for part in (functions, records):
        each_dict(part, find_callback)

    # enums and constants
    enums = []
    for node, header in x86['enums']:
        vals, nxt = [], 0
        for c in node.get('inner', []):
            if c.get('kind') != 'EnumConstantDecl':
                continue
            v = enum_value(c)
            v = nxt if v is None else v
            vals.append({'name': c['name'], 'value': v})
            nxt = v + 1
        enums.append({'header': header, 'values': vals})
    constants = [{'name': n, 'value': x86['probes'][n], 'header': macs[n]['header'],
                  'c': macs[n]['body']} for n in probes
                 if x86['probes'].get(n) is not None and x86['probes'][n] == x64['probes'].get(n)]
    for n in probes:
        if x86['probes'].get(n) != x64['probes'].get(n):
            constants.append({'name': n, 'value': {'x86': x86['probes'][n], 'x64': x64['probes'][n]},
                              'header': macs[n]['header'], 'c': macs[n]['body']})

    values = {v['name']: v['value'] for e in enums for v in e['values']}
    results = []
    table = macs.get('POSIO_RESULT_CODES')
    if not table:
        fail('result.h has no POSIO_RESULT_CODES table')
    for m in re.finditer(r'X\((\w+),\s*([^,]+),\s*"((?:[^"\\]|\\.)*)"\)', table['body']):
        results.append({'name': m.group(1), 'value': values[m.group(1)],
                        'meaning': json.loads('"%s"' % m.group(3))})

    version = re.search(r'project\(posio VERSION ([\d.]+)',
                        open(os.path.join(root, 'CMakeLists.txt')).read()).group(1)
    return {
        'schema': 1, 'library': 'posio', 'dll': 'posio.dll', 'version': version,
        'archs': {a: {'triple': ARCHS[a], 'pointer': 4 if a == 'x86' else 8} for a in ARCHS},
        'functions': functions, 'data': data, 'records': records,
        'callbacks': sorted(callbacks.values(), key=lambda c: c['name']),
        'enums': enums, 'constants': sorted(constants, key=lambda c: c['name']),
        'results': results,
    }


def each_dict(tree, visit):
    """visit(d) for every dict in a tree of dicts and lists, parents first."""
    if isinstance(tree, dict):
        visit(tree)
        for v in list(tree.values()):
            each_dict(v, visit)
    elif isinstance(tree, list):
        for v in tree:
            each_dict(v, visit)


def count_of(text, params, macs, values):
    """A buffer's element count as a role macro wrote it."""
    names = [p['name'] for p in params]
    m = re.match(r'^(\*?)\s*(\w+)$', text)
    if m and m.group(2) in names:
        return {'param': m.group(2), 'deref': bool(m.group(1))}
    if re.match(r'^\d+$', text):
        return {'value': int(text)}
    if text in values and values[text] is not None:
        return {'constant': text, 'value': values[text]}
    return {'expr': text}


def size_of(t, arch):
    s = t['size']
    return s[arch] if isinstance(s, dict) else s


def record_fields(node, records):
    """(name, spelled type) of a record's fields, anonymous members flattened."""
    out = []
    inner = node.get('inner', [])
    nested = {n['id']: n for n in inner if n.get('kind') == 'RecordDecl'}
    for n in inner:
        if n.get('kind') != 'FieldDecl':
            continue
        if not n.get('name') or n.get('isImplicit'):
            # anonymous members follow their records' definitions in order
            sub = next(s for s in nested.values() if not s.get('name'))
            nested.pop(sub['id'], None)
            out += record_fields(sub, records)
            continue
        out.append((n['name'], n['type']['qualType']))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..')))
    ap.add_argument('--clang', default='clang')
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    d = describe(os.path.abspath(a.root), a.clang)
    tmp = a.out + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        json.dump(d, f, indent=1, sort_keys=False)
        f.write('\n')
    os.replace(tmp, a.out)


if __name__ == '__main__':
    main()
