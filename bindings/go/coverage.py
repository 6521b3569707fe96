"""The Go binding's declarations for bindings/tests/coverage.py, read from
the generated source: //posio:export lines name each export and its
convention; `c:"name"` tags and the accessors' "C: name" comments name the
record fields."""
import glob
import os
import re
import subprocess
import sys
import tempfile

LANGUAGE = 'Go'
HERE = os.path.dirname(os.path.abspath(__file__))


def declared(api, build):
    out = tempfile.mkdtemp(prefix='posio-go-')
    subprocess.check_call([sys.executable, os.path.join(HERE, 'emit_go.py'), out,
                           os.path.join(build, 'bindings', 'posio-api.json')])
    fns, recs = {}, {}
    for arch in ('386', 'amd64'):
        raw = open(os.path.join(out, 'zz_raw_windows_%s.go' % arch), encoding='utf-8').read()
        for name, conv in re.findall(r'^//posio:export (\S+) (\S+)$', raw, re.M):
            if fns.setdefault(name, conv) != conv:
                fns[name] = 'differs per architecture'
        text = open(os.path.join(out, 'zz_records_windows_%s.go' % arch), encoding='utf-8').read()
        # Each C record is "type X struct" with a comment naming its C name.
        for cname, body in re.findall(r'^// \S+ is the C record (\S+) [^\n]*\ntype \S+ struct \{\n(.*?)^\}', text, re.M | re.S):
            fields = set(re.findall(r'`c:"([^"]+)"`', body))
            fields |= set(re.findall(r'^// \S+ reads the \S+ \S+ (\S+) .*  C: \1$', text, re.M)) & \
                {f['name'] for f in api.record[cname]['fields']}
            recs[cname] = fields if arch == '386' else recs.get(cname, set()) & fields
    return {'functions': fns, 'records': recs}
