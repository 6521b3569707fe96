"""Record layout helpers shared by the emitters that write records with
their padding stated (Pascal, Node, Go), and the way their coverage
modules run them.

    slots(rec, arch)     the record as storage slots (offset, size, [fields])
    by_value_order(d)    the records, each after those it holds by value
    emitted(emitter, build, name)   the text one file of an emitter's output
"""
import os
import subprocess
import sys
import tempfile

import api


def slots(rec, arch):
    """The record as storage slots in offset order: (offset, size, [fields]).
    Fields whose bytes overlap (bit fields of one unit, union members) share
    one slot; a bit field's slot is the unit of its type that holds it."""
    out = []
    for f in rec['fields']:
        off, n = api.offset(f, arch), api.size(f['type'], arch)
        if 'bits' in f:
            off -= off % n
        if out and off < out[-1][0] + out[-1][1]:
            s = out[-1]
            out[-1] = (s[0], max(s[1], off + n - s[0]), s[2] + [f])
        else:
            out.append((off, n, [f]))
    return out


def by_value_order(d):
    """The records with each one after those it holds by value (languages
    that resolve a field's type where it is declared)."""
    done, out = set(), []

    def visit(rec):
        if rec['name'] not in done:
            done.add(rec['name'])
            for f in rec['fields']:
                t = f['type']
                while t['kind'] == 'array':
                    t = t['of']
                if t['kind'] == 'record':
                    visit(d.record[t['name']])
            out.append(rec)
    for rec in d.records:
        visit(rec)
    return out


def emitted(emitter, build, *names):
    """Runs emitter (a path) on the build's description into a new folder;
    the texts of the named output files."""
    out = tempfile.mkdtemp(prefix='posio-emitted-')
    subprocess.check_call([sys.executable, emitter, out, os.path.join(build, 'bindings', 'posio-api.json')])
    return [open(os.path.join(out, n), encoding='utf-8').read() for n in names]
