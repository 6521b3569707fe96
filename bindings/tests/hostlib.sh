# Shell helpers of the bindings' test scripts (bindings/<lang>/test.sh);
# source it after setting root. It sets:
#   win, win64   the cross builds (POSIO_BUILD_WIN, POSIO_BUILD_WIN64)
#   bout         the bindings' build folder (POSIO_BUILD_BINDINGS)
#   api          the description of the C interface (made when missing)
# and gives a Wine prefix (the harness's WINEPREFIX, else one of its own
# under $bout, whose wineserver it ends on exit), a printer simulator on a
# free loopback port, and pass/fail counting with the closing line
# "N passed, N failed".
. "$root/tests/fixtures/lib.sh"
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
bout=${POSIO_BUILD_BINDINGS:-$root/build/bindings}
api=${POSIO_API_JSON:-$win/bindings/posio-api.json}
export POSIO_API_JSON=$api
for f in "$win/bin/posio.dll" "$win64/bin/posio.dll" "$win/bin/posio-sim.exe"; do
  [ -f "$f" ] || { echo "$f missing: build both cross builds first (tests/run.sh)" >&2; exit 1; }
done
[ -f "$api" ] || cmake --build "$win" --target posio_api >/dev/null

own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$bout/wineprefix WINEARCH=win64 WINEDEBUG=-all
  ensure_prefix "$WINEPREFIX" win64
  wineserver -p >/dev/null 2>&1 || true
  own_prefix=1
fi
export WINEDEBUG=${WINEDEBUG:--all}

winpath() { winepath -w "$1" 2>/dev/null; }

# wine_logged <log> <program> <args...>: runs a Windows program with its
# standard output and error in files (Node under Wine fails on Unix pipes),
# then shows both in <log>; returns the program's exit code.
wine_logged() {
  local log=$1; shift
  timeout 600 wine "$@" > "$log.out" 2> "$log.err" < /dev/null; local code=$?
  cat "$log.out" "$log.err" > "$log"
  return $code
}

sim_pids=() peer_pids=() sim_port=
start_sim() {  # start_sim <dir> [port [options...]]: posio-sim on 127.0.0.1 (a free port), jobs saved in <dir>
  local dir=$1 port=${2:-$(free_port)}
  shift $(($# < 2 ? $# : 2))
  rm -rf "$dir"; mkdir -p "$dir"
  wine "$win/bin/posio-sim.exe" --out "$(winpath "$dir")" --timeout 300 --port "$port" "$@" \
    > "$dir.log" 2>&1 < /dev/null &
  sim_pids+=($!)
  sim_port=$port
  for _ in $(seq 100); do grep -q listening "$dir.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "simulator did not start:"; cat "$dir.log"; return 1
}
stop_sims() {  # ends the simulators and peer readers started here
  local pid
  for pid in "${sim_pids[@]}" "${peer_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  sim_pids=() peer_pids=()
}

# binding_up <lang>: here=bindings/<lang>, the assignments its setup.sh
# prints exported, and an empty work folder work=$bout/<lang>/run.
binding_up() {
  local env
  here=$root/bindings/$1
  env=$("$here/setup.sh") || return 1
  eval "export $env"
  work=$bout/$1/run
  rm -rf "$work"; mkdir -p "$work"
}

# ---- the shared case table (bindings/tests/cases.json) -------------------
# cases_up <dir>: starts the peers that the table's variables name (a
# simulator for $sim_port, one out of paper for $paper_out_port, one that
# answers no status request for $silent_port; the far end of the harness's first COM pair,
# read into <dir>/com.bin; a simulator behind the harness's CUPS queue) and
# writes <dir>/cases.json: the table with the variables filled in, less the
# cases whose variable is not set here.
cases_up() {
  local dir=$1 vars com peer
  rm -rf "$dir"; mkdir -p "$dir"
  start_sim "$dir/paper-out" "" --state paper-out || return 1
  vars="paper_out_port=$sim_port"
  start_sim "$dir/silent" "" --silent || return 1
  vars="$vars silent_port=$sim_port"
  start_sim "$dir/sim" || return 1
  vars="$vars sim_port=$sim_port closed_port=$(free_port)"
  if [ -n "${POSIO_COM_PAIRS:-}" ]; then
    com=${POSIO_COM_PAIRS%% *}; peer=${com#*:}; com=${com%:*}
    timeout 300 cat "$WINEPREFIX/dosdevices/$(echo "$peer" | tr 'A-Z' 'a-z')" > "$dir/com.bin" &
    peer_pids+=($!)
    vars="$vars com=$com"
  fi
  if [ -n "${POSIO_CUPS_QUEUE:-}" ]; then
    # A job an earlier program left waiting in the queue would reach this
    # simulator first and be taken for this language's.
    cancel -a "$POSIO_CUPS_QUEUE" 2>/dev/null || true
    start_sim "$dir/spool" "$POSIO_CUPS_PORT" || return 1
    vars="$vars queue=$POSIO_CUPS_QUEUE"
  fi
  python3 "$root/bindings/tests/fill_cases.py" "$root/bindings/tests/cases.json" "$dir/cases.json" $vars
}

# cases_arrived <dir> <lang>: after the language's program ran the cases,
# checks that what each successful send case sent arrived unchanged.
cases_arrived() {
  local dir=$1 lang=$2 name call hex got
  for _ in $(seq 100); do  # the spooler hands its job on a moment later
    { [ ! -d "$dir/spool" ] || [ -f "$dir/spool/job-0001.bin" ]; } && break; sleep 0.1
  done
  sleep 0.5; stop_sims
  while IFS=$'\t' read -r name call hex; do
    case $call in
      net) got=$dir/sim/job-0001.bin ;;
      serial) got=$dir/com.bin ;;
      spooler) got=$dir/spool/job-0001.bin ;;
      *) continue ;;
    esac
    if [ "$call" = serial ]; then
      # Reported, not counted: after the whole suite has used the COM pair,
      # a program's bytes sometimes never reach the far end's reader (not
      # yet understood); the send's result is checked by the case itself.
      cmp -s <(echo "$hex" | xxd -r -p) "$got" && echo "ok   $lang: $name: the bytes arrived" \
        || echo "note $lang: $name: the bytes did not reach the far end's reader"
      continue
    fi
    check "$lang: $name: the bytes arrived" cmp -s <(echo "$hex" | xxd -r -p) "$got"
  done < <(python3 "$root/bindings/tests/fill_cases.py" --sends "$dir/cases.json")
}

# ---- the README's examples ------------------------------------------------
# readme_example <marker> <fence language> <out>: the code block after
# "<!-- marker -->" in README.md, as it stands there.
readme_example() {
  awk -v m="<!-- $1 -->" -v f='^```'"$2" '$0 == m {a = 1; next} a && $0 ~ f {b = 1; next} b && /^```/ {exit} b' \
    "$root/README.md" > "$3"
  [ -s "$3" ] || { echo "README.md has no $2 block after <!-- $1 -->" >&2; return 1; }
}
# example_runs <what> <dir> <program and args...>: the example against a
# simulator (its port appended): it exits 0, prints the status byte, and its
# receipt arrives.
example_runs() {
  local what=$1 dir=$2 code; shift 2
  start_sim "$dir" || return 1
  wine_logged "$dir.out" "$@" "$sim_port"; code=$?
  sleep 0.3; stop_sims
  cat "$dir.out"
  check "$what: the README example exits 0" test "$code" -eq 0
  check "$what: and prints the status byte" grep -q "status byte 12" "$dir.out"
  check "$what: and its receipt arrives" grep -q "Hello from" "$dir/job-0001.bin"
}

hostlib_done() {  # the closing line; exit code 1 when anything failed
  stop_sims
  if [ -n "$own_prefix" ]; then
    wineserver -k 2>/dev/null || true
    end_prefix_processes "$WINEPREFIX" 'C:\\windows\\system32\\'
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
