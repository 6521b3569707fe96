"""The Go binding's declarations for bindings/tests/coverage.py, read from
the generated source: //posio:export lines name each export and its
convention; `c:"name"` tags and the accessors' "C: name" comments name the
record fields."""
import os
import re
import sys

LANGUAGE = 'Go'
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'gen'))
from layout import emitted  # noqa: E402


def declared(api, build):
    files = emitted(os.path.join(HERE, 'emit_go.py'), build, *['zz_%s_windows_%s.go' % (k, a) for a in ('386', 'amd64') for k in ('raw', 'records')])
    fns, recs = {}, {}
    for i, arch in enumerate(('386', 'amd64')):
        raw, text = files[2 * i], files[2 * i + 1]
        for name, conv in re.findall(r'^//posio:export (\S+) (\S+)$', raw, re.M):
            if fns.setdefault(name, conv) != conv:
                fns[name] = 'differs per architecture'
        # Each C record is "type X struct" with a comment naming its C name.
        for cname, body in re.findall(r'^// \S+ is the C record (\S+) [^\n]*\ntype \S+ struct \{\n(.*?)^\}', text, re.M | re.S):
            fields = set(re.findall(r'`c:"([^"]+)"`', body))
            fields |= set(re.findall(r'^// \S+ reads the \S+ \S+ (\S+) .*  C: \1$', text, re.M)) & \
                {f['name'] for f in api.record[cname]['fields']}
            recs[cname] = fields if arch == '386' else recs.get(cname, set()) & fields
    return {'functions': fns, 'records': recs}
