#!/usr/bin/env python3
"""The shared case table with its variables filled in, for one run.

    fill_cases.py cases.json OUT.json name=value...   cases whose variable is
                                                      not given are left out
    fill_cases.py --sends OUT.json                    name, call and bytes of
                                                      each successful send case
    fill_cases.py --flat OUT.json                     one case a line, for
                                                      languages without JSON:
                                                      call TAB name TAB key=value...
Both lists of the table are filled (cases, then status_cases) and flattened;
--sends lists the send cases of cases only.
"""
import json
import re
import sys


def fill(v, env):
    if isinstance(v, str):
        if any(n not in env for n in re.findall(r'\$(\w+)', v)):
            raise KeyError(v)
        return re.sub(r'\$(\w+)', lambda m: env[m.group(1)], v)
    if isinstance(v, list):
        return [fill(x, env) for x in v]
    if isinstance(v, dict):
        return {k: fill(x, env) for k, x in v.items()}
    return v


def flat(case):
    """key=value fields: args as arg0, arg1...; other lists joined by commas;
    records as key.field=value."""
    out = []
    for k, v in case.items():
        if k in ('name', 'call'):
            continue
        if k == 'args':
            out += ['arg%d=%s' % (i, a) for i, a in enumerate(v)]
        elif isinstance(v, dict):
            out += ['%s.%s=%s' % (k, f, x) for f, x in v.items()]
        elif isinstance(v, list):
            out.append('%s=%s' % (k, ','.join(str(x) for x in v)))
        else:
            out.append('%s=%s' % (k, v))
    return '\t'.join([case['call'], case['name']] + out)


def main():
    if sys.argv[1] in ('--sends', '--flat'):
        table = json.load(open(sys.argv[2], encoding='utf-8'))
        if sys.argv[1] == '--flat':
            for c in table['cases'] + table.get('status_cases', []):
                print(flat(c))
            return
        for c in table['cases']:
            if 'send' in c and 'expect' not in c:
                print('%s\t%s\t%s' % (c['name'], c['call'], c['send']))
        return
    table = json.load(open(sys.argv[1], encoding='utf-8'))
    env = dict(v.split('=', 1) for v in sys.argv[3:])
    for key in ('cases', 'status_cases'):
        cases = []
        for c in table.get(key, []):
            try:
                cases.append(fill(c, env))
            except KeyError:
                print('skip %s (its fixture is not set up here)' % c['name'])
        table[key] = cases
    with open(sys.argv[2], 'w', encoding='utf-8') as f:
        json.dump(table, f, indent=1)


if __name__ == '__main__':
    main()
