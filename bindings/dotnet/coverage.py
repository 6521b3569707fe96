"""The C# binding's declarations, read from the raw layer its generator
wrote (bindings/dotnet/test.sh), for bindings/tests/coverage.py."""
import os
import re

LANGUAGE = 'C#'


def source(build):
    return os.path.join(build, 'bindings', 'dotnet', 'Posio.Native.g.cs')


def declared(api, build):
    path = source(build)
    if not os.path.exists(path):
        import subprocess
        import sys
        gen = os.path.join(os.path.dirname(__file__), '..', 'gen', 'emit_csharp.py')
        subprocess.check_call([sys.executable, gen, '--api', os.path.join(build, 'bindings', 'posio-api.json'),
                               '--out', path])
    text = open(path, encoding='utf-8').read()
    functions = {m.group(1): m.group(2).lower() for m in re.finditer(
        r'\[DllImport\(Dll, EntryPoint = "([^"]+)", CallingConvention = CallingConvention\.(\w+)', text)}
    for m in re.finditer(r'public static IntPtr (\w+) \{ get \{ return DataExport', text):
        functions[m.group(1)] = 'data'
    records = {}
    for m in re.finditer(r'public unsafe struct (\w+)\s*\{(.*?)\n    \}', text, re.S):
        records[m.group(1)] = set(re.findall(r'public (?:fixed )?[\w\[\]]+ @?(\w+)(?:\[\d+\])?(?:;| \{)', m.group(2)))
    return {'functions': functions, 'records': records}
