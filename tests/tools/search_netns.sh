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
rm -rf "$work"; mkdir -p "$work"
trap 'netns_pair_down "$work"' EXIT
netns_pair_up "$work" ts "$bin/posio-sim.exe" || exit 1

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
in_ns "$prnns" "$work/printer-prefix" wineserver -k; wait "$netns_sim_pid" 2>/dev/null; netns_sim_pid=
in_ns "$hostns" "$work/host-prefix" wine "$bin/posio.exe" search --local-ip 10.77.0.1 --seconds 1 \
  > "$work/none.txt" 2>/dev/null; code=$?
[ "$code" -eq 6 ] && grep -q "no printer answered" "$work/none.txt" || { echo "FAIL an empty search gave $code"; failures=$((failures + 1)); }

echo "-- simulator:"; tr -d '\r' < "$work/sim.log"
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
