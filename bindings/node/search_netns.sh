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
id=$(( $$ % 100000 ))
hostns=posio-nsh-$id prnns=posio-nsp-$id
rm -rf "$work"; mkdir -p "$work"
sim_pid=
end_prefix() { end_prefix_processes "$1" 'wineserver|C:\\windows\\system32\\|posio|node'; }
down() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  end_prefix "$work/host-prefix"; end_prefix "$work/printer-prefix"
  ip netns del "$hostns" 2>/dev/null; ip netns del "$prnns" 2>/dev/null
  rm -rf "$work/host-prefix" "$work/printer-prefix"
}
trap down EXIT
copy_prefix "$WINEPREFIX" "$work/host-prefix"; copy_prefix "$WINEPREFIX" "$work/printer-prefix"
ip netns add "$hostns" && ip netns add "$prnns" || exit 1
ip link add "nsh$id" type veth peer name "nsp$id"
ip link set "nsh$id" netns "$hostns"; ip link set "nsp$id" netns "$prnns"
ip -n "$hostns" addr add 10.77.0.1/24 dev "nsh$id"
ip -n "$prnns" addr add 10.77.0.2/24 dev "nsp$id"
for l in lo "nsh$id"; do ip -n "$hostns" link set "$l" up; done
for l in lo "nsp$id"; do ip -n "$prnns" link set "$l" up; done
ip -n "$hostns" route add default dev "nsh$id"
ip -n "$prnns" route add default dev "nsp$id"
in_ns() { local ns=$1 prefix=$2; shift 2; ip netns exec "$ns" env WINEPREFIX="$prefix" WINEDEBUG=-all "$@"; }
in_ns "$prnns" "$work/printer-prefix" wine "$sim" --udp --bind 10.77.0.2 --mac 00:1A:AB:00:00:42 \
  --timeout 60 --out 'C:\sim' > "$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 150); do grep -q "answering searches" "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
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
