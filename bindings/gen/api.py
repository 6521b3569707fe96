"""Loads the description of posio's C interface (SCHEMA.md) for the
bindings' emitters and tests.

    import api
    d = api.load()                       # POSIO_API_JSON, else the build's, else made now
    for f in d.functions: ...            # dicts as SCHEMA.md describes them
    api.size(t, 'x86'); api.offset(field, 'x64')
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
ARCHS = ('x86', 'x64')


def default_path():
    """Where the build writes the description (bindings/CMakeLists.txt)."""
    if os.environ.get('POSIO_API_JSON'):
        return os.environ['POSIO_API_JSON']
    build = os.environ.get('POSIO_BUILD_WIN', os.path.join(ROOT, 'build', 'win'))
    return os.path.join(build, 'bindings', 'posio-api.json')


class Api:
    def __init__(self, data):
        self.data = data
        self.version = data['version']
        self.functions = data['functions']
        self.data_exports = data['data']
        self.records = data['records']
        self.callbacks = data['callbacks']
        self.results = data['results']
        self.constants = data['constants']
        self.enums = data['enums']
        self.record = {r['name']: r for r in self.records}
        self.function = {f['name']: f for f in self.functions}

    def exports(self):
        """Every name of posio.def a binding must declare: functions and data."""
        return [f['name'] for f in self.functions] + [d['name'] for d in self.data_exports]


def load(path=None, make=True):
    path = path or default_path()
    if not os.path.exists(path):
        if not make:
            raise FileNotFoundError(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.check_call([sys.executable, os.path.join(HERE, 'describe.py'), '--out', path])
    with open(path, encoding='utf-8') as f:
        return Api(json.load(f))


def per_arch(value, arch):
    """A figure that may differ per architecture ({'x86': a, 'x64': b}) or not."""
    return value[arch] if isinstance(value, dict) else value


def size(t, arch):
    return per_arch(t['size'], arch)


def offset(field, arch):
    return per_arch(field['offset'], arch)


def differs(value):
    return isinstance(value, dict) and value['x86'] != value['x64']


def is_string(param):
    return 'string' in param['role']


def camel(name):
    """VARO_SendCmd -> VaroSendCmd; getUsbPrinters -> GetUsbPrinters (for idiomatic names)."""
    parts = [p for p in name.replace('@', '_').split('_') if p]
    return ''.join(p[:1].upper() + p[1:] for p in parts)
