#!/usr/bin/env bash
# posio status and posio send --confirm against posio-sim over TCP, one
# simulator per printer state: what each prints and its exit code. Runs
# inside tests/run.sh (WINEPREFIX is set).
# Usage: outcomes.sh <bin dir> <work dir>
set -uo pipefail
here=$(dirname "$0")
. "$here/../fixtures/lib.sh"
bin=$1 work=$2
rm -rf "$work"; mkdir -p "$work"
winpath() { winepath -w "$1" 2>/dev/null; }
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; wait 2>/dev/null' EXIT
python3 "$here/../../tools/samples/make_receipt.py" "$work/receipt.bin"
receipt=$(winpath "$work/receipt.bin")

# run <name> <posio args...>: exit code in $code, output in $work/<name>.out/.err
run() {
  local name=$1; shift
  wine "$bin/posio.exe" "$@" > "$work/$name.out" 2> "$work/$name.err"; code=$?
}
# expect <name> <exit> <text in standard output>
expect() {
  if [ "$code" -ne "$2" ] || ! grep -q -- "$3" "$work/$1.out"; then
    echo "  exit $code (want $2), want '$3' in:"; sed 's/^/    | /' "$work/$1.out" "$work/$1.err"; return 1
  fi
}

# The table: the simulator's options; posio status's exit and summary; posio
# send --confirm's exit and outcome (with --timeout 4000, so that a printer
# that never confirms is given up on soon).
rows=(
  "online|--state online|0|status: ready|0|outcome: printed, confirmed"
  "near-end|--state near-end|0|status: paper near end|0|outcome: printed, confirmed"
  "paper-out|--state paper-out|5|status: offline, paper out|8|outcome: not sent: offline, paper out"
  "cover-open|--state cover-open|5|status: offline, cover open|8|outcome: not sent: offline, cover open"
  "offline|--state offline|5|status: offline, automatically recoverable error|8|outcome: not sent: offline"
  "silent|--silent|4|status: not answered|10|outcome: sent, no answer within the bound"
  "no-process-id|--no-process-id|0|status: ready|7|outcome: sent, not confirmed"
  "paper-out-mid-job|--paper-out-after 300|0|status: ready|9|outcome: stopped during the job: offline, paper out"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name simargs status_exit status_text confirm_exit confirm_text <<<"$row"
  mkdir -p "$work/$name"
  port=$(free_port)
  # shellcheck disable=SC2086
  wine "$bin/posio-sim.exe" --port "$port" $simargs --timeout 120 --out "$(winpath "$work/$name")" \
    < /dev/null > "$work/$name.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.log" 2>/dev/null && break; sleep 0.1; done
  run "$name-status" status --net "127.0.0.1:$port"
  check "$name: status exits $status_exit and says '$status_text'" expect "$name-status" "$status_exit" "$status_text"
  run "$name-confirm" send --net "127.0.0.1:$port" --confirm --timeout 4000 "$receipt"
  check "$name: send --confirm exits $confirm_exit: '$confirm_text'" expect "$name-confirm" "$confirm_exit" "$confirm_text"
  kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=
  case $name in
    # The connection holds the status requests, the receipt, the process-ID request.
    online) check "  the confirmed receipt arrived whole, in one connection" python3 -c \
      'import sys; sys.exit(open(sys.argv[1], "rb").read() not in open(sys.argv[2], "rb").read())' \
      "$work/receipt.bin" "$work/$name/job-0001.bin" ;;
    paper-out) check "  nothing was sent" test -z "$(ls "$work/$name")" ;;
    paper-out-mid-job) check "  the simulator ran out of paper part-way" grep -q "the paper ran out after 300 bytes" "$work/$name.log" ;;
  esac
done

# Without the check, a printer out of paper is sent the job, and it stops.
port=$(free_port)
wine "$bin/posio-sim.exe" --port "$port" --state paper-out --timeout 120 --out "$(winpath "$work/nocheck")" \
  < /dev/null > "$work/nocheck.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q listening "$work/nocheck.log" 2>/dev/null && break; sleep 0.1; done
run nocheck send --net "127.0.0.1:$port" --confirm --no-check --timeout 4000 "$receipt"
check "--no-check: sent to a printer out of paper, and stopped (exit 9)" expect nocheck 9 "outcome: stopped during the job"
kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=

# A printer that cannot be reached: the link's code (exit 3), before any job.
run refused send --net "127.0.0.1:$(free_port)" --confirm "$receipt"
check "a refused connection exits 3 and explains" test "$code" -eq 3 -a -n "$(grep "code 769" "$work/refused.err")"
# Under the explanation, what the library recorded (once it records it).
if grep -q '^POSIO_GetLastError' "$here/../../src/exports/posio.def"; then
  check "  and the library's record: the step and the system's error" grep -qE "posio.dll: .*connect.*system error [0-9]+" "$work/refused.err"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
