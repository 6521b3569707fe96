#!/usr/bin/env bash
# Clients that wait for answers get them from posio-sim: automatic status
# back on enable and on a change of state (made on the simulator's standard
# input), and GS r, GS I, DLE EOT, DLE DC4 7 answered at once. Connections
# that only ask are not saved as jobs. A slow printer (--rate) answers a
# DLE EOT behind a job before the job's process ID; a printer whose paper
# runs out part-way (--paper-out-after) says so and sends the process ID
# only once a new roll let the job print on. Runs inside tests/run.sh (WINEPREFIX is set).
# Usage: status_clients.sh <bin dir> <work dir>
set -uo pipefail
here=$(dirname "$0")
. "$here/../fixtures/lib.sh"
bin=$1 work=$2
rm -rf "$work"; mkdir -p "$work/out"
mkfifo "$work/state"
port=$(free_port)
wine "$bin/posio-sim.exe" --port "$port" --state near-end --timeout 60 --out "$(winepath -w "$work/out")" \
  < "$work/state" > "$work/sim.log" 2>&1 &
sim_pid=$!
exec 3> "$work/state"  # held open: the simulator reads state changes from it
slow_pid= roll_pid=
trap 'exec 3>&- 4>&-; for p in $sim_pid $slow_pid $roll_pid; do kill $p 2>/dev/null; wait $p 2>/dev/null; done' EXIT
for _ in $(seq 100); do grep -q listening "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

python3 "$here/status_clients.py" ask "$port" > "$work/ask.txt"; code=$?
check "the asking client got every answer" test "$code" -eq 0
for want in "gsr1 03" "gsr2 00" "eot2 12" "gsi1 20" "gsi67 5f706f73696f2d73696d00" "named1 10000300"; do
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

# A slow printer: 6 KB at 3000 bytes a second.
mkdir -p "$work/slow"
port=$(free_port)
wine "$bin/posio-sim.exe" --port "$port" --rate 3000 --jobs 1 --timeout 60 --out "$(winepath -w "$work/slow")" \
  < /dev/null > "$work/slow.log" 2>&1 &
slow_pid=$!
for _ in $(seq 100); do grep -q listening "$work/slow.log" 2>/dev/null && break; sleep 0.1; done
python3 "$here/status_clients.py" confirm "$port" > "$work/confirm.txt"; code=$?
check "the slow printer answered both" test "$code" -eq 0
check "DLE EOT behind the job first, then the process ID" test "$(tr '\n' ' ' < "$work/confirm.txt")" = "status 12 proc 0042 "
wait "$slow_pid"
check "and the whole job printed" grep -q "300 text lines" "$work/slow.log"

# The paper runs out after 400 bytes of a 1 KB job; a new roll lets it print on.
mkdir -p "$work/roll"
mkfifo "$work/roll-state"
port=$(free_port)
wine "$bin/posio-sim.exe" --port "$port" --paper-out-after 400 --jobs 1 --timeout 60 --out "$(winepath -w "$work/roll")" \
  < "$work/roll-state" > "$work/roll.log" 2>&1 &
roll_pid=$!
exec 4> "$work/roll-state"
for _ in $(seq 100); do grep -q listening "$work/roll.log" 2>/dev/null && break; sleep 0.1; done
python3 "$here/status_clients.py" stopped "$port" "$work/roll-ready" > "$work/stopped.txt" &
client=$!
for _ in $(seq 100); do [ -e "$work/roll-ready" ] && break; sleep 0.1; done
check "paper end is told before a new roll" grep -q "the paper ran out after 400 bytes" "$work/roll.log"
echo online >&4
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
wait "$client"; code=$?
check "the stopped client ended by itself" test "$code" -eq 0
check "enabled, then paper end in the block, DLE EOT 2 and 4; nothing else before the new roll" \
  test "$(head -4 "$work/stopped.txt" | tr '\n' ' ')" = "asb 10000000 asb 18000f00 status 72 status 7e "
check "the process ID only after the new roll" test "$(tail -1 "$work/stopped.txt")" = "proc 0042"
exec 4>&-
wait "$roll_pid"
check "and then the whole job printed" grep -q "50 text lines" "$work/roll.log"
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
