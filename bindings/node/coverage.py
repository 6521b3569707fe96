"""The Node package's declarations for bindings/tests/coverage.py, read from
the generated raw.cjs: each lib.func names its convention and export;
record fields are members of the koffi.pack declarations or entries of the
accessor table (bit fields, union members), for both architectures."""
import json
import os
import re
import sys

LANGUAGE = 'Node'
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'gen'))
from layout import emitted  # noqa: E402
CONV = {'__cdecl': 'cdecl', '__stdcall': 'stdcall'}


def declared(api, build):
    text, = emitted(os.path.join(HERE, 'emit_node.py'), build, 'raw.cjs')
    fns, recs = {}, {}
    for block in re.split(r'^function declare_', text, flags=re.M)[1:]:
        for conv, name in re.findall(r"lib\.func\('([^']+)', '([^']+)'", block):
            if fns.setdefault(name, CONV.get(conv, conv)) != CONV.get(conv, conv):
                fns[name] = 'differs per architecture'
        access = json.loads(re.search(r'^    access: (.*),$', block, re.M).group(1))
        arch_recs = {}
        for name, body in re.findall(r"koffi\.pack\('(\w+)', \{\n(.*?)\n  \}\);", block, re.S):
            arch_recs[name] = set(re.findall(r'^    (\w+):', body, re.M)) | set(access.get(name, {}))
        for name, fields in arch_recs.items():
            recs[name] = recs[name] & fields if name in recs else fields
    for name in re.findall(r'Object\.entries\((\{.*?\})\)', text):
        fns.update({k: 'data' for k in json.loads(name)})
    return {'functions': fns, 'records': recs}
