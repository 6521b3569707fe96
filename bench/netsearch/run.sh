#!/usr/bin/env bash
# Runs the search benchmark inside the namespace harness of the tests: a
# printer namespace holding the addresses of a crowd of printers (POSIO_CROWD,
# 2000 unless set) that answer one request at once. Root; nothing is sent
# outside the namespaces the harness makes.
# Usage: bench/netsearch/run.sh [build dir, default build/win]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win}" && pwd)
exe=$build/bin/bench_search.exe printer=$build/bin/udp_printer
[ -x "$exe" ] && [ -x "$printer" ] || { echo "no $exe or $printer: build the cross build first" >&2; exit 1; }
work=$build/bench-run/netns
mkdir -p "$work"
"$root/tests/netsearch/netns_test.sh" "$exe" "$printer" "$work" "$work/printer.log" | grep -v '^search \|^request \|^-- what\|^ready$\|^crowd '
