#!/usr/bin/env python3
"""Fails when a binding lacks an export of posio.def, a record or a record
field of the description, or declares a function with another calling
convention than the description gives.

Every binding registers itself with a file bindings/<lang>/coverage.py that
defines

    LANGUAGE = 'C#'
    def declared(api, build):   # build: the build folder of the description
        return {'functions': {export name: 'cdecl' | 'stdcall', ...},
                'records': {record name: {field name, ...}, ...}}

read from what that binding's generator wrote (not from the description).
Usage: coverage.py [--api posio-api.json] [--build DIR] [LANG ...]
"""
import argparse
import glob
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'gen'))
import api as apimod  # noqa: E402


def bindings():
    for path in sorted(glob.glob(os.path.join(HERE, '..', '*', 'coverage.py'))):
        if os.path.abspath(path) == os.path.abspath(__file__):
            continue
        spec = importlib.util.spec_from_file_location('coverage_' + os.path.basename(os.path.dirname(path)), path)
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        yield mod


def check(api, decl):
    """The faults of one binding's declarations, as lines."""
    faults = []
    fns = decl.get('functions', {})
    for f in api.functions:
        if f['name'] not in fns:
            faults.append('export %s is not declared' % f['name'])
        elif fns[f['name']] != f['callconv']:
            faults.append('export %s is declared %s, the description says %s'
                          % (f['name'], fns[f['name']], f['callconv']))
    for d in api.data_exports:
        if d['name'] not in fns:
            faults.append('data export %s is not declared' % d['name'])
    recs = decl.get('records', {})
    for r in api.records:
        if r['name'] not in recs:
            faults.append('record %s is not declared' % r['name'])
            continue
        for fld in r['fields']:
            if fld['name'] not in recs[r['name']]:
                faults.append('record %s lacks field %s' % (r['name'], fld['name']))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--api')
    ap.add_argument('--build', default=os.environ.get('POSIO_BUILD_WIN', os.path.join(apimod.ROOT, 'build', 'win')))
    ap.add_argument('langs', nargs='*')
    a = ap.parse_args()
    api = apimod.load(a.api or os.path.join(a.build, 'bindings', 'posio-api.json'))
    bad = 0
    mods = list(bindings())
    if not mods:
        sys.exit('coverage.py: no binding registered a coverage.py')
    for mod in mods:
        if a.langs and mod.LANGUAGE not in a.langs:
            continue
        faults = check(api, mod.declared(api, a.build))
        n = len(api.functions) + len(api.data_exports)
        print('%-10s %3d exports, %2d records: %s' % (mod.LANGUAGE, n, len(api.records),
                                                     'complete' if not faults else '%d faults' % len(faults)))
        for line in faults:
            print('  ' + line)
        bad += bool(faults)
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
