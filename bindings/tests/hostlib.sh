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

passed=0 failed=0
check() {  # check <what> <command...>: the command must succeed
  local what=$1; shift
  if "$@"; then echo "ok   $what"; passed=$((passed + 1)); else echo "FAIL $what"; failed=$((failed + 1)); fi
}
winpath() { winepath -w "$1" 2>/dev/null; }

# wine_logged <log> <program> <args...>: runs a Windows program with its
# standard output and error in files (Node under Wine fails on Unix pipes),
# then shows both in <log>; returns the program's exit code.
wine_logged() {
  local log=$1; shift
  wine "$@" > "$log.out" 2> "$log.err" < /dev/null; local code=$?
  cat "$log.out" "$log.err" > "$log"
  return $code
}

sim_pid= sim_port= sim_dir=
start_sim() {  # start_sim <dir>: posio-sim on a free port, jobs saved in <dir>
  sim_dir=$1; rm -rf "$sim_dir"; mkdir -p "$sim_dir"
  sim_port=$(free_port)
  wine "$win/bin/posio-sim.exe" --out "$(winpath "$sim_dir")" --timeout 300 --port "$sim_port" \
    > "$sim_dir.log" 2>&1 < /dev/null &
  sim_pid=$!
  for _ in $(seq 100); do grep -q listening "$sim_dir.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "simulator did not start:"; cat "$sim_dir.log"; return 1
}
stop_sim() {
  [ -n "$sim_pid" ] || return 0
  kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=
}
# A loopback port that refuses: free, and nothing listens on it.
closed_port() { free_port; }

hostlib_done() {  # the closing line; exit code 1 when anything failed
  stop_sim
  if [ -n "$own_prefix" ]; then
    wineserver -k 2>/dev/null || true
    end_prefix_processes "$WINEPREFIX" 'C:\\windows\\system32\\'
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
