#!/usr/bin/env bash
# The Node package's search() against posio-sim --udp, each in a network
# namespace of its own (10.77.0.1 host, 10.77.0.2 printer) with a Wine
# prefix of its own (copied from the one given), so that the broadcast
# never leaves these namespaces. Everything made here is removed again;
# only processes started here are ended, by PID. Prints the found printers.
# Usage: search_netns.sh <node.exe> <folder with node_modules/posio> <sim.exe> <work dir>
set -uo pipefail
. "$(dirname "$0")/../../tests/fixtures/lib.sh"
node=$1 app=$2 sim=$3 work=$4
rm -rf "$work"; mkdir -p "$work"
trap 'netns_pair_down "$work" node' EXIT
netns_pair_up "$work" ns "$sim" || exit 1
cat > "$app/search.cjs" <<'JS'
require('posio').search({ seconds: 3 }).then((found) => console.log(JSON.stringify(found)));
JS
(cd "$app" && in_ns "$hostns" "$work/host-prefix" NODE_SKIP_PLATFORM_CHECK=1 timeout 120 wine "$node" search.cjs \
   > "$work/found.json" 2> "$work/search.err" < /dev/null)
tr -d '\r' < "$work/found.json"
python3 -c '
import json, sys
found = json.load(open(sys.argv[1]))
row = [p for p in found if p["mac"] == "00:1A:AB:00:00:42"]
assert row and row[0]["ip"] == "10.77.0.2" and row[0]["subnetMask"] == "255.255.255.0", found
' "$work/found.json" || { cat "$work/search.err" "$work/sim.log"; exit 1; }
