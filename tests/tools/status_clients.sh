#!/usr/bin/env bash
# Clients that wait for answers get them from posio-sim: automatic status
# back on enable and on a change of state (made on the simulator's standard
# input), and GS r, GS I, DLE EOT answered at once. Connections that only ask
# are not saved as jobs. Runs inside tests/run.sh (WINEPREFIX is set).
# Usage: status_clients.sh <bin dir> <work dir>
set -uo pipefail
here=$(dirname "$0")
. "$here/../fixtures/lib.sh"
bin=$1 work=$2
rm -rf "$work"; mkdir -p "$work/out"
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
mkfifo "$work/state"
port=$(free_port)
wine "$bin/posio-sim.exe" --port "$port" --state near-end --timeout 60 --out "$(winepath -w "$work/out")" \
  < "$work/state" > "$work/sim.log" 2>&1 &
sim_pid=$!
exec 3> "$work/state"  # held open: the simulator reads state changes from it
trap 'exec 3>&-; kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null' EXIT
for _ in $(seq 100); do grep -q listening "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

python3 "$here/status_clients.py" ask "$port" > "$work/ask.txt"; code=$?
check "the asking client got every answer" test "$code" -eq 0
for want in "gsr1 03" "gsr2 00" "eot2 12" "gsi1 20" "gsi67 5f706f73696f2d73696d00"; do
  check "answer $want" grep -qx "$want" "$work/ask.txt"
done

python3 "$here/status_clients.py" asb "$port" "$work/asb-ready" > "$work/asb.txt" &
client=$!
for _ in $(seq 100); do [ -e "$work/asb-ready" ] && break; sleep 0.1; done
echo paper-out >&3
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
wait "$client"; code=$?
check "the waiting client ended by itself" test "$code" -eq 0
check "a block on enable (near end)" grep -qx "asb 10000300" "$work/asb.txt"
check "a block on the change to paper out" grep -qx "asb 18000f00" "$work/asb.txt"
sleep 0.5
check "status-only connections are not jobs" test -z "$(ls "$work/out")"
check "and the simulator says so" grep -q "not a job" "$work/sim.log"
tr -d '\r' < "$work/sim.log" | sed 's/^/  | /'
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
