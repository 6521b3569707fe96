"""The Pascal unit's declarations for bindings/tests/coverage.py, read from
the generated posio_api.inc: each external names its export and its
calling convention; record fields are fields or properties of the packed
records (both architectures' variants)."""
import os
import re
import sys

LANGUAGE = 'Pascal'
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'gen'))
from layout import emitted  # noqa: E402


def declared(api, build):
    text, = emitted(os.path.join(HERE, 'emit_pascal.py'), build, 'posio_api.inc')
    fns = {name: conv for conv, name in
           re.findall(r"; (cdecl|stdcall|register|pascal|safecall); external posio_dll name '([^']+)';", text)}
    fns.update({name: 'data' for name in re.findall(r'^function (\w+): P\w+;$', text, re.M)})
    recs = {}
    for cname, body in re.findall(r'^  \{ (\S+) \([^)]*\): [^}]*\}\n  \w+ = packed record\n(.*?)^  end;', text, re.M | re.S):
        fields = set(re.findall(r'^    (\w+): ', body, re.M)) | set(re.findall(r'^    property (\w+):', body, re.M))
        recs[cname] = {f.rstrip('_') if f.rstrip('_').lower() in ('out', 'to', 'type', 'file', 'record', 'string') else f
                       for f in fields}
    return {'functions': fns, 'records': recs}
