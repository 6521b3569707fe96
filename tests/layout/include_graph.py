#!/usr/bin/env python3
"""Fails when the include graph of src/ has a circle.

Two graphs are checked: the files (a header or source includes a header of
src/), and the folders of src/ (a file of one includes a header of another),
so that a piece shared by two subsystems sits below both of them rather than
inside one. Each circle found is printed as a chain of names. On success the
folders are printed in their order, each above what it includes.

  include_graph.py SRC_DIR        check a tree
  include_graph.py --self-test    show that a circle of either kind is found
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp')


def read_graph(src):
    """Files of src (paths relative to it) and the src headers each includes."""
    files = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCES):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, src).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as f:
                    files[rel] = INCLUDE.findall(f.read())
    graph = {}
    for rel, includes in files.items():
        here = os.path.dirname(rel)
        targets = set()
        for inc in includes:
            # As the build resolves them: beside the file, then from src/.
            for cand in (os.path.normpath(os.path.join(here, inc)).replace(os.sep, '/'), inc):
                if cand in files:
                    targets.add(cand)
                    break
        graph[rel] = sorted(targets)
    return graph


def folder_graph(graph):
    folders = {}
    for rel, targets in graph.items():
        top = rel.split('/')[0] if '/' in rel else '.'
        folders.setdefault(top, set())
        for t in targets:
            other = t.split('/')[0] if '/' in t else '.'
            if other != top:
                folders[top].add(other)
    return {k: sorted(v) for k, v in folders.items()}


def circles(graph):
    """The strongly connected parts of more than one node, or with a loop."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1 or v in graph.get(v, ()):
                out.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def chain(graph, part):
    """One circle through the part, as a -> b -> ... -> a."""
    members = set(part)
    start = part[0]
    path, seen = [start], {start}
    while True:
        nxt = next(w for w in graph[path[-1]] if w in members)
        if nxt in seen:
            return ' -> '.join(path[path.index(nxt):] + [nxt])
        path.append(nxt)
        seen.add(nxt)


def layers(graph):
    """Folders, each after everything it includes."""
    order, done = [], set()
    while len(done) < len(graph):
        ready = sorted(k for k in graph if k not in done and set(graph[k]) <= done)
        order.append(ready)
        done.update(ready)
    return order


def check(src, quiet=False):
    graph = read_graph(src)
    folders = folder_graph(graph)
    found = [('file', graph, p) for p in circles(graph)]
    found += [('folder', folders, p) for p in circles(folders)]
    for kind, g, part in found if not quiet else ():
        print('include circle between %ss: %s' % (kind, chain(g, part)))
    if not found and not quiet:
        print('%d files, no include circle; folders from the top down:' % len(graph))
        for level in reversed(layers(folders)):
            print('  ' + ', '.join(level))
    return not found


def self_test():
    cases = {
        'files': {'a/x.h': '#include "a/y.h"\n', 'a/y.h': '#include "x.h"\n'},
        'folders': {'a/x.cpp': '#include "b/y.h"\n', 'b/y.h': '', 'b/z.cpp': '#include "a/w.h"\n',
                    'a/w.h': ''},
        'none': {'a/x.cpp': '#include "b/y.h"\n#include "posio/public.h"\n', 'b/y.h': ''},
    }
    ok = True
    for name, tree in cases.items():
        with tempfile.TemporaryDirectory() as d:
            for rel, text in tree.items():
                os.makedirs(os.path.join(d, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(d, rel), 'w') as f:
                    f.write(text)
            clean = check(d, quiet=True)
        if clean != (name == 'none'):
            print('self-test %s: circle %s' % (name, 'missed' if clean else 'seen where none is'))
            ok = False
    return ok


def main():
    if sys.argv[1:] == ['--self-test']:
        return 0 if self_test() else 1
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    return 0 if check(sys.argv[1]) else 1


if __name__ == '__main__':
    sys.exit(main())
