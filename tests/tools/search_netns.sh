#!/usr/bin/env bash
# posio search against posio-sim --udp, each in a network namespace of its
# own (10.77.0.1 host, 10.77.0.2 printer), each with a Wine prefix of its own
# (copied from the harness's), so that the broadcast never leaves these
# namespaces. Everything made here is removed again; only processes started
# here are ended, by PID.
# Usage: search_netns.sh <bin dir> <work dir>
set -uo pipefail
. "$(dirname "$0")/../fixtures/lib.sh"
bin=$1 work=$2
id=$(( $$ % 100000 ))
hostns=posio-tsh-$id prnns=posio-tsp-$id
rm -rf "$work"; mkdir -p "$work"
sim_pid=

end_prefix() { end_prefix_processes "$1" 'wineserver|C:\\windows\\system32\\|posio'; }
down() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  end_prefix "$work/host-prefix"; end_prefix "$work/printer-prefix"
  ip netns del "$hostns" 2>/dev/null; ip netns del "$prnns" 2>/dev/null
  rm -rf "$work/host-prefix" "$work/printer-prefix"
}
trap down EXIT

copy_prefix "$WINEPREFIX" "$work/host-prefix"; copy_prefix "$WINEPREFIX" "$work/printer-prefix"
ip netns add "$hostns" && ip netns add "$prnns" || exit 1
ip link add "tsh$id" type veth peer name "tsp$id"
ip link set "tsh$id" netns "$hostns"; ip link set "tsp$id" netns "$prnns"
ip -n "$hostns" addr add 10.77.0.1/24 dev "tsh$id"
ip -n "$prnns" addr add 10.77.0.2/24 dev "tsp$id"
for l in lo "tsh$id"; do ip -n "$hostns" link set "$l" up; done
for l in lo "tsp$id"; do ip -n "$prnns" link set "$l" up; done
ip -n "$hostns" route add default dev "tsh$id"
ip -n "$prnns" route add default dev "tsp$id"

in_ns() { local ns=$1 prefix=$2; shift 2; ip netns exec "$ns" env WINEPREFIX="$prefix" WINEDEBUG=-all "$@"; }
in_ns "$prnns" "$work/printer-prefix" wine "$bin/posio-sim.exe" --udp --bind 10.77.0.2 \
  --mac 00:1A:AB:00:00:42 --timeout 60 --out 'C:\sim' > "$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 150); do grep -q "answering searches" "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

failures=0
# Without --local-ip: the address comes from GetLocalIp (the one adapter here).
in_ns "$hostns" "$work/host-prefix" wine "$bin/posio.exe" search --seconds 3 \
  > "$work/search.txt" 2> "$work/search.err"; code=$?
tr -d '\r' < "$work/search.txt"
row=$(tr -d '\r' < "$work/search.txt" | grep '^00:1A:AB:00:00:42')
for want in "10.77.0.2" "255.255.255.0" "10.77.0.254" "search" "config" "scan(verified)"; do
  if ! grep -qF -- "$want" <<<"$row"; then echo "FAIL the row lacks '$want'"; failures=$((failures + 1)); fi
done
[ "$code" -eq 0 ] || { echo "FAIL posio search exited $code"; cat "$work/search.err"; failures=$((failures + 1)); }
# Standard output holds the table alone; the library's lines go to stderr.
if tr -d '\r' < "$work/search.txt" | grep -vqE '^(MAC  |[0-9A-F]{2}(:[0-9A-F]{2}){5}  )'; then
  echo "FAIL standard output holds more than the table"; failures=$((failures + 1))
fi
in_ns "$hostns" "$work/host-prefix" wine "$bin/posio.exe" search --seconds 2 --json \
  > "$work/search.json" 2> /dev/null; code=$?
if ! tr -d '\r' < "$work/search.json" | python3 -c '
import json, sys
found = json.load(sys.stdin)
row = [p for p in found if p["mac"] == "00:1A:AB:00:00:42"][0]
assert row["address"] == "10.77.0.2" and row["verified"] and "search" in row["found_by"], row
'; then echo "FAIL --json gives no such printer (exit $code)"; cat "$work/search.json"; failures=$((failures + 1)); fi

# With the printer gone, nothing answers: exit 6.
in_ns "$prnns" "$work/printer-prefix" wineserver -k; wait "$sim_pid" 2>/dev/null; sim_pid=
in_ns "$hostns" "$work/host-prefix" wine "$bin/posio.exe" search --local-ip 10.77.0.1 --seconds 1 \
  > "$work/none.txt" 2>/dev/null; code=$?
[ "$code" -eq 6 ] && grep -q "no printer answered" "$work/none.txt" || { echo "FAIL an empty search gave $code"; failures=$((failures + 1)); }

echo "-- simulator:"; tr -d '\r' < "$work/sim.log"
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
