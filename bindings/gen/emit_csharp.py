#!/usr/bin/env python3
"""Writes the C# raw layer (Posio.Native) from the description.

  - one [DllImport] per export with the description's calling convention and
    the export name as its entry point;
  - records: explicit layout (FieldOffset, Size) where both architectures
    agree; sequential layout with pointer-sized fields (IntPtr) where they
    differ, which the runtime lays out as C does on each (the layout test
    holds every offset to the description); fixed buffers for arrays, so
    every record is blittable; bit fields as properties over their unit;
  - text: narrow names as LPStr (the system code page), wide as LPWStr,
    other encodings and counted buffers as byte[]/char[];
  - the result codes as an enum with their sentences; the constants.

Usage: emit_csharp.py --api posio-api.json --out Posio.Native.g.cs
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import api as apimod  # noqa: E402

CC = {'cdecl': 'CallingConvention.Cdecl', 'stdcall': 'CallingConvention.StdCall'}
KEYWORDS = {'out', 'ref', 'in', 'params', 'string', 'object', 'base', 'event', 'lock', 'fixed', 'checked'}


def ident(name):
    return '@' + name if name in KEYWORDS else name


def scalar(t):
    """The C# type of a value (not a pointer)."""
    k = t['kind']
    if k in ('handle', 'pointer'):
        return 'IntPtr'
    if k == 'wchar':
        return 'char'
    if k == 'char':
        return 'byte'
    if k == 'bool':
        return 'byte'
    if k == 'float':
        return 'double' if t['size'] == 8 else 'float'
    if k == 'void':
        return 'void'
    if k == 'record':
        return t['name']
    if k == 'int':
        if apimod.differs(t['size']):
            return 'IntPtr' if t.get('signed') else 'UIntPtr'
        return {(1, True): 'sbyte', (1, False): 'byte', (2, True): 'short', (2, False): 'ushort',
                (4, True): 'int', (4, False): 'uint', (8, True): 'long',
                (8, False): 'ulong'}[(t['size'], bool(t.get('signed')))]
    raise SystemExit('emit_csharp.py: no C# type for %r' % t)


def param(p, callbacks):
    """(attributes + type, name) of a parameter."""
    t, r = p['type'], p['role']
    name = ident(p['name'])
    if t['kind'] != 'pointer':
        return scalar(t), name
    to = t['to']
    if to['kind'] == 'function':
        return (t.get('c') or 'IntPtr'), name
    if r.get('opaque') or r.get('kept') or to['kind'] in ('void', 'opaque'):
        return 'IntPtr', name
    if r.get('string') == 'wide':
        return '[MarshalAs(UnmanagedType.LPWStr)] string', name
    if r.get('string') == 'ansi':
        return '[MarshalAs(UnmanagedType.LPStr)] string', name
    if to['kind'] in ('pointer', 'handle'):
        return 'ref IntPtr', name
    attr = {'in': '[In] ', 'out': '[Out] ', 'inout': '[In, Out] '}[r['dir']]
    if to['kind'] == 'record':
        if 'count' in r:
            return attr + to['name'] + '[]', name
        return 'ref ' + to['name'], name
    if 'count' in r or to['kind'] in ('char', 'wchar') or r.get('string'):
        elem = 'char' if to['kind'] == 'wchar' else 'byte' if to['kind'] == 'char' else scalar(to)
        return attr + elem + '[]', name
    # a single value the call sets (a count) or reads and sets
    return ('out ' if r['dir'] == 'out' else 'ref ') + scalar(to), name


def result(t):
    return 'IntPtr' if t['kind'] == 'pointer' else scalar(t)


def record(r, out):
    same = r['same_layout']
    size = r['size']['x86']
    if same:
        out.append('    [StructLayout(LayoutKind.Explicit, Size = %d, CharSet = CharSet.Unicode)]' % size)
    else:
        out.append('    [StructLayout(LayoutKind.Sequential, Pack = %d, CharSet = CharSet.Unicode)]' % r['align']['x64'])
    out.append('    public unsafe struct %s' % r['name'])
    out.append('    {')
    covered = []   # (offset x86, offset x64, size x86, size x64, field name) of fields laid out
    for f in r['fields']:
        t = f['type']
        o86, o64 = f['offset']['x86'], f['offset']['x64']
        s86, s64 = apimod.size(t, 'x86'), apimod.size(t, 'x64')
        name = ident(f['name'])
        if 'bits' in f:
            unit = next((c for c in covered if c[0] == o86 and c[1] == o64), None)
            if unit is None:
                unit = (o86, o64, s86, s64, '_bits%d' % o86)
                covered.append(unit)
                if same:
                    out.append('        [FieldOffset(%d)]' % o86)
                out.append('        private %s %s;' % (scalar(t), unit[4]))
            b, w = f['bits']['offset'], f['bits']['width']
            mask = (1 << w) - 1
            out.append('        public uint %s { get { return ((uint)%s >> %d) & 0x%Xu; } '
                       'set { %s = (%s)(((uint)%s & ~(0x%Xu << %d)) | ((value & 0x%Xu) << %d)); } }'
                       % (name, unit[4], b, mask, unit[4], scalar(t), unit[4], mask, b, mask, b))
            continue
        inside = next((c for c in covered if c[0] <= o86 < c[0] + c[2] and c[1] <= o64 < c[1] + c[3]), None)
        if inside is not None and not same:
            # a member of an anonymous union: a view of the field laid out there
            rel = o86 - inside[0]
            if rel != o64 - inside[1]:
                raise SystemExit('emit_csharp.py: %s.%s moves within its union' % (r['name'], f['name']))
            ct = scalar(t)
            out.append('        public %s %s { get { fixed (void* p = &%s) return *(%s*)((byte*)p + %d); } '
                       'set { fixed (void* p = &%s) *(%s*)((byte*)p + %d) = value; } }'
                       % (ct, name, inside[4], ct, rel, inside[4], ct, rel))
            continue
        covered.append((o86, o64, s86, s64, name))
        if same:
            out.append('        [FieldOffset(%d)]' % o86)
        if t['kind'] == 'array':
            of = t['of']
            elem = 'char' if of['kind'] == 'wchar' else scalar(of)
            if of['kind'] == 'record':
                raise SystemExit('emit_csharp.py: arrays of records are not laid out yet')
            out.append('        public fixed %s %s[%d];' % (elem, name, t['count']))
        else:
            out.append('        public %s %s;' % (scalar(t), name))
    out.append('    }')
    out.append('')


def pascal(rc):
    """RC_NET_CONNECT -> NetConnect"""
    return ''.join(w.capitalize() for w in rc.split('_')[1:]) or rc


def emit(api):
    o = ['// Generated by bindings/gen/emit_csharp.py from the description of posio %s.' % api.version,
         '// Do not edit: change the headers, posio.def or the generator.',
         'using System;',
         'using System.Runtime.InteropServices;',
         '',
         'namespace Posio.Native',
         '{']
    o.append('    /// <summary>The result codes of result.h.</summary>')
    o.append('    public enum Result')
    o.append('    {')
    for r in api.results:
        o.append('        /// <summary>%s</summary>' % r['meaning'])
        o.append('        %s = 0x%X,' % (pascal(r['name']), r['value']))
    o.append('    }')
    o.append('')
    o.append('    public static class Results')
    o.append('    {')
    o.append('        /// <summary>The header\'s name of a code (RC_NET_CONNECT), or null.</summary>')
    o.append('        public static string Name(int code)')
    o.append('        {')
    o.append('            switch (code)')
    o.append('            {')
    for r in api.results:
        o.append('                case 0x%X: return "%s";' % (r['value'], r['name']))
    o.append('                default: return null;')
    o.append('            }')
    o.append('        }')
    o.append('        /// <summary>The sentence result.h gives a code, or null.</summary>')
    o.append('        public static string Meaning(int code)')
    o.append('        {')
    o.append('            switch (code)')
    o.append('            {')
    for r in api.results:
        o.append('                case 0x%X: return "%s";' % (r['value'], r['meaning'].replace('\\', '\\\\').replace('"', '\\"')))
    o.append('                default: return null;')
    o.append('            }')
    o.append('        }')
    o.append('    }')
    o.append('')
    o.append('    /// <summary>The constants and enum values of the headers.</summary>')
    o.append('    public static class Constants')
    o.append('    {')
    for c in api.constants:
        if isinstance(c['value'], dict):
            continue
        o.append('        public const int %s = %d; // %s' % (c['name'], c['value'], c['header']))
    for e in api.enums:
        for v in e['values']:
            if v['name'].startswith('RC_'):
                continue
            o.append('        public const int %s = %d; // %s' % (v['name'], v['value'], e['header']))
    o.append('    }')
    o.append('')
    for cb in api.callbacks:
        ps = ', '.join('%s a%d' % (scalar(p) if p['kind'] != 'pointer' else 'IntPtr', i)
                       for i, p in enumerate(cb['params']))
        o.append('    [UnmanagedFunctionPointer(%s)]' % CC[cb['callconv']])
        o.append('    public delegate %s %s(%s);' % (result(cb['result']), cb['name'], ps))
        o.append('')
    for r in api.records:
        record(r, o)
    o.append('    /// <summary>Every export of posio.def, as the headers declare it.</summary>')
    o.append('    public static unsafe class PosioNative')
    o.append('    {')
    o.append('        public const string Dll = "posio";')
    o.append('')
    for f in api.functions:
        ps = ', '.join('%s %s' % param(p, api.callbacks) for p in f['params'])
        o.append('        /// <summary>%s (%s)</summary>' % (f['c_name'], f['header']))
        o.append('        [DllImport(Dll, EntryPoint = "%s", CallingConvention = %s, CharSet = CharSet.Unicode, '
                 'ExactSpelling = true)]' % (f['name'], CC[f['callconv']]))
        mname = f['c_name'] if 'alias_of' not in f else f['name']
        o.append('        public static extern %s %s(%s);' % (result(f['result']), mname, ps))
        o.append('')
    for d in api.data_exports:
        o.append('        /// <summary>The address of the exported variable %s (%s).</summary>' % (d['name'], d['header']))
        o.append('        public static IntPtr %s { get { return DataExport("%s"); } }' % (d['name'], d['name']))
        o.append('')
    o.append('        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]')
    o.append('        private static extern IntPtr GetModuleHandleW(string name);')
    o.append('        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true, BestFitMapping = false)]')
    o.append('        private static extern IntPtr GetProcAddress(IntPtr module, string name);')
    o.append('        private static IntPtr DataExport(string name)')
    o.append('        {')
    # A call without arguments that changes nothing, not even the thread's
    # last-error record (so not POSIO_ClearLastError).
    loader = next(f for f in api.functions if not f['params'] and not f['name'].startswith('POSIO_'))
    o.append('            %s(); // loads posio.dll the way every import does' % loader['c_name'])
    o.append('            return GetProcAddress(GetModuleHandleW("posio.dll"), name);')
    o.append('        }')
    o.append('    }')
    o.append('}')
    return '\n'.join(o) + '\n'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--api')
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    text = emit(apimod.load(a.api))
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
