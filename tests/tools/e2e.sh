#!/usr/bin/env bash
# posio against posio-sim, end to end under Wine: what arrives, byte for
# byte, and what each failure tells the user. Runs inside tests/run.sh
# (WINEPREFIX and the fixtures' variables are set).
# Usage: e2e.sh <bin dir> <work dir>
set -uo pipefail
. "$(dirname "$0")/../fixtures/lib.sh"
bin=$1 work=$2
rm -rf "$work"; mkdir -p "$work"
winpath() { winepath -w "$1" 2>/dev/null; }

sim_pid=
start_sim() {  # start_sim <name> <args...>: simulator writing into $work/<name>
  local name=$1; shift
  mkdir -p "$work/$name"
  wine "$bin/posio-sim.exe" --out "$(winpath "$work/$name")" --timeout 120 "$@" \
    > "$work/$name.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -qE 'listening|reading|serving' "$work/$name.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "simulator $name did not start:"; cat "$work/$name.log"; return 1
}
stop_sim() {
  [ -n "$sim_pid" ] || return 0
  # It ends by itself after its --jobs; give it a moment, then end it.
  for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=
}
trap stop_sim EXIT
posio() { wine "$bin/posio.exe" "$@"; }
expect_exit() {  # expect_exit <code> <text in stderr> <posio args...>
  local want=$1 text=$2; shift 2
  posio "$@" > "$work/out.txt" 2> "$work/err.txt"; local got=$?
  if [ "$got" -ne "$want" ] || ! grep -q -- "$text" "$work/err.txt" || [ "$(grep -c . "$work/err.txt")" -lt 1 ]; then
    echo "  exit $got (want $want); stderr:"; sed 's/^/    /' "$work/err.txt"; return 1
  fi
}

# --- a receipt over TCP arrives unchanged
python3 "$(dirname "$0")/../../tools/samples/make_receipt.py" "$work/receipt.bin"
port=$(free_port)
start_sim tcp --port "$port" --jobs 1
check "receipt over TCP is sent" posio send --net "127.0.0.1:$port" "$(winpath "$work/receipt.bin")"
stop_sim
check "receipt arrives byte for byte" cmp "$work/receipt.bin" "$work/tcp/job-0001.bin"
check "simulator renders the logo" test -s "$work/tcp/job-0001-image-1.bmp"
check "simulator summary shows the text" grep -q "TOTAL" "$work/tcp.log"
check "and draws the receipt as a PNG" test "$(head -c 4 "$work/tcp/job-0001.png" | od -An -c | tr -d ' ')" = "211PNG"
check "posio preview draws a saved job" posio preview "$(winpath "$work/tcp/job-0001.bin")" -o "$(winpath "$work/again.png")"
check "into a PNG" test -s "$work/again.png"
check "a missing job gives exit 2" expect_exit 2 "cannot open the job" preview "$(winpath "$work/none.bin")" -o "$(winpath "$work/x.png")"

# --- a host name is resolved to IPv4 by posio; IPv6 is refused in words
port=$(free_port)
start_sim named --port "$port" --jobs 1
check "--net localhost:PORT reaches the printer" posio send --net "localhost:$port" "$(winpath "$work/receipt.bin")"
stop_sim
check "and the receipt arrives" cmp "$work/receipt.bin" "$work/named/job-0001.bin"
check "an IPv6 address is refused in words" expect_exit 3 "IPv4 only" send --net "[::1]:$port" "$(winpath "$work/receipt.bin")"
check "a name that does not resolve" expect_exit 3 "cannot be resolved" send --net "no-such-host.invalid" "$(winpath "$work/receipt.bin")"

# --- help, version and usage errors
check "every command has its own --help" bash -c 'for c in list search send image status preview; do
  out=$(wine "$1/posio.exe" $c --help) || exit 1; grep -q "usage: posio $c" <<<"$out" || exit 1; done' _ "$bin"
posio --version > "$work/version.txt"; code=$?
check "--version exits 0" test "$code" -eq 0
check "and names the DLL's version" grep -qE "posio.dll ([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+|unknown)" "$work/version.txt"
bits=$(pe_bits "$bin/posio.dll")  # the kind of the posio.dll beside it
check "and its kind, $bits-bit" grep -q "($bits-bit)" "$work/version.txt"
check "a usage error is one line with the range" expect_exit 1 "1 to 3600" search --seconds 0
check "  (one line only)" test "$(grep -c . "$work/err.txt")" -eq 1
check "an unknown command points to --help" expect_exit 1 "posio --help" frobnicate

# --- the README's example is a host that works
port=$(free_port)
start_sim hello --port "$port" --jobs 2
wine "$bin/hello.exe" 127.0.0.1 "$port" > "$work/hello.txt"; code=$?
stop_sim
check "the README example exits 0" test "$code" -eq 0
check "and reads the status byte" grep -q "status byte 12" "$work/hello.txt"
check "its receipt arrives" grep -q "Hello from posio" "$work/hello.log"

# --- a PNG is dithered by the library, printed in bands, and saved as 1-bit BMP
python3 "$(dirname "$0")/../../tools/samples/make_logo.py" "$work/logo.png"
port=$(free_port)
start_sim image --port "$port" --jobs 1
check "image is printed" posio image --net "127.0.0.1:$port" --band 24 "$(winpath "$work/logo.png")"
stop_sim
check "the bands arrive as one 384 x 128 picture" grep -q "image 1: 384 x 128 dots" "$work/image.log"
check "and a cut" grep -q "1 cut," "$work/image.log"
check "image --save writes a 1-bit BMP" posio image "$(winpath "$work/logo.png")" --save "$(winpath "$work/logo1.bmp")"
check "of 62 + 128 rows x 48 bytes" test "$(stat -c %s "$work/logo1.bmp")" -eq $((62 + 128 * 48))
check "a missing image" expect_exit 2 "cannot read the image" image --net 127.0.0.1 "$(winpath "$work/none.png")"
# The library's SaveFile would show a modal box (the harness has a display):
# posio checks first, and never gets there.
timeout 60 wine "$bin/posio.exe" image "$(winpath "$work/logo.png")" --save "$(winpath "$work/no-such-dir")\\x.bmp" \
  > "$work/out.txt" 2> "$work/err.txt"; code=$?
check "image --save into a missing folder exits 2 at once" test "$code" -eq 2
check "  and says nothing was saved" grep -q "nothing was saved" "$work/err.txt"
check "  and prints no 'saved'" test ! -s "$work/out.txt"

# --- 64 MiB shows progress and arrives byte for byte, over one connection
head -c $((64 << 20)) /dev/urandom > "$work/big.bin"
port=$(free_port)
start_sim big --port "$port" --jobs 1
check "64 MiB is sent" posio send --net "127.0.0.1:$port" "$(winpath "$work/big.bin")" 2> "$work/big.err"
stop_sim
check "progress reaches 100%" grep -q "100%" "$work/big.err"
check "into a file: a line per tenth, with rate and time left" test "$(grep -c "MiB/s" "$work/big.err")" -eq 10
check "  and no carriage returns" test "$(tr -cd '\r' < "$work/big.err" | wc -c)" -le 10
check "64 MiB arrives byte for byte in one job" cmp "$work/big.bin" "$work/big/job-0001.bin"

# --- status in words, and its exit code
port=$(free_port)
start_sim status --port "$port" --state paper-out --jobs 4
posio status --net "127.0.0.1:$port" > "$work/status.txt"; code=$?
check "paper-out status exits 5" test "$code" -eq 5
check "paper-out status says so" grep -q "^status: offline, paper out" "$work/status.txt"
stop_sim
check "status requests are not saved as jobs" test -z "$(ls "$work/status")"
port=$(free_port)
start_sim offline --port "$port" --state offline --jobs 4
posio status --net "127.0.0.1:$port" > "$work/offline.txt"; code=$?
stop_sim
check "offline status names a cause and exits 5" test "$code" -eq 5 -a -n "$(grep "^status: offline, automatically recoverable error" "$work/offline.txt")"

# --- a pty-backed serial port: receipt and status
if [ -n "${POSIO_COM_PAIRS:-}" ]; then
  start_sim com --com COM12 --jobs 1
  check "receipt over COM11 is sent" posio send --com COM11 --baud 19200 "$(winpath "$work/receipt.bin")"
  stop_sim
  check "receipt arrives on COM12 byte for byte" cmp "$work/receipt.bin" "$work/com/job-0001.bin"
  start_sim comstatus --com COM12 --state near-end --jobs 4
  posio status --com COM11: --settings 9600,n,8,1 > "$work/comstatus.txt"; code=$?
  stop_sim
  check "serial status says paper near end" grep -q "^status: paper near end" "$work/comstatus.txt"
  check "near end is a warning: exit 0" test "$code" -eq 0
  # Without --jobs every burst is a job of its own number.
  start_sim comjobs --com COM12 --timeout 8
  posio send --com COM11 "$(winpath "$work/receipt.bin")" && sleep 1 && posio send --com COM11 "$(winpath "$work/receipt.bin")"
  stop_sim
  check "--com without --jobs numbers jobs apart" test -s "$work/comjobs/job-0001.bin" -a -s "$work/comjobs/job-0002.bin"
  start_sim comsilent --com COM12 --silent --timeout 4
  check "a silent serial printer" expect_exit 4 "code 1794" status --com COM11
  stop_sim
else
  echo "FAIL no COM pair from the harness"; failures=$((failures + 1))
fi

# --- a CUPS raw queue whose device is the simulator's port
if [ -n "${POSIO_CUPS_QUEUE:-}" ]; then
  start_sim cups --port "$POSIO_CUPS_PORT" --jobs 1
  check "receipt through the printer queue is sent" posio send --printer "$POSIO_CUPS_QUEUE" "$(winpath "$work/receipt.bin")"
  stop_sim
  check "the queue delivers the receipt byte for byte" cmp "$work/receipt.bin" "$work/cups/job-0001.bin"
  # A queue's own state: it says nothing of the printer behind it.
  posio status --printer "$POSIO_CUPS_QUEUE" > "$work/queue.txt"; code=$?
  check "queue status exits 0" test "$code" -eq 0
  check "  and shows the queue's state, not a printer's" grep -q "^queue status  *0x" "$work/queue.txt"
  check "  and never says ready" grep -q "^status: no problem reported, but the printer itself did not say it is online" "$work/queue.txt"
else
  echo "FAIL no CUPS queue from the harness"; failures=$((failures + 1))
fi

# --- USB: the simulator serves the named pipe that stands in for a printer's
# device path, which the library opens as it opens a USB device
pipe='\\.\pipe\usbprn_vid_0fe6&pid_811e'
start_sim usb --usb-pipe "$pipe" --jobs 1
check "receipt over USB is sent" posio send --usb "$pipe" "$(winpath "$work/receipt.bin")"
stop_sim
check "receipt arrives over USB byte for byte" cmp "$work/receipt.bin" "$work/usb/job-0001.bin"
start_sim usbstatus --usb-pipe "$pipe" --state cover-open --jobs 4
posio status --usb "$pipe" > "$work/usbstatus.txt"; code=$?
stop_sim
check "USB status says cover open" grep -q "^status: offline, cover open" "$work/usbstatus.txt"
check "USB status exits 5" test "$code" -eq 5
check "a USB printer that is not there" expect_exit 3 "code 1025" send --usb '\\.\pipe\nobody-here' "$(winpath "$work/receipt.bin")"

# --- list: the spooler's parallel ports and the run's CUPS queue
posio list > "$work/list.txt"; code=$?
check "list exits 0" test "$code" -eq 0
check "list shows the parallel ports" grep -q "LPT1:" "$work/list.txt"
check "list shows the printer queue" grep -q "${POSIO_CUPS_QUEUE:-no queue}" "$work/list.txt"

# --- failures: one line, result code, exit code
check "refused connection" expect_exit 3 "code 769" send --net "127.0.0.1:$(free_port)" "$(winpath "$work/receipt.bin")"
check "wrong serial port" expect_exit 3 "code 257" send --com COM99 "$(winpath "$work/receipt.bin")"
check "missing file" expect_exit 2 "cannot open" send --net 127.0.0.1 "$(winpath "$work/nothing-here.bin")"
check "usage error" expect_exit 1 "unknown command" frobnicate
check "unknown printer queue" expect_exit 3 "code 1281" send --printer "no such queue" "$(winpath "$work/receipt.bin")"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
