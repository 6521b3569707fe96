#!/usr/bin/env bash
# The README's C and C++ examples cannot drift from what the build compiles:
# each block after "<!-- example FILE -->" in README.md must be a run of
# FILE's lines as they stand (the whole file, or the part the README
# quotes). Then the C++ example (hello_cpp.exe) runs against posio-sim: it
# exits 0, prints the status byte and the online part, and its receipt
# arrives. Usage: readme_test.sh SOURCE_DIR BIN_DIR WORK_DIR
set -uo pipefail
src=$1 bin=$2 work=$3
. "$src/tests/fixtures/lib.sh"
rm -rf "$work"; mkdir -p "$work"

# Each marked block into $work/block-N.txt, its file's name into block-N.file.
awk -v out="$work/block-" '
  /^<!-- example [^ ]+ -->$/ { n++; print $3 > (out n ".file"); want = 1; next }
  want && /^```/ { want = 0; inside = 1; printf "" > (out n ".txt"); next }
  inside && /^```/ { inside = 0; next }
  inside { print > (out n ".txt") }' "$src/README.md"
contains_run() {  # contains_run BLOCK FILE: BLOCK's lines are consecutive lines of FILE
  python3 - "$1" "$2" <<'PY'
import sys
block = open(sys.argv[1]).read().splitlines()
text = open(sys.argv[2]).read().splitlines()
sys.exit(0 if block and any(text[i:i + len(block)] == block for i in range(len(text) - len(block) + 1)) else 1)
PY
}
files=()
for f in "$work"/block-*.file; do
  [ -f "$f" ] || continue
  name=$(cat "$f"); files+=("$name")
  check "README.md's block of $name is its text" contains_run "${f%.file}.txt" "$src/$name"
done
for name in tools/examples/hello.c tools/examples/confirm.c tools/examples/hello.cpp; do
  check "README.md quotes $name" bash -c 'for f in "${@:2}"; do [ "$f" = "$1" ] && exit 0; done; exit 1' _ "$name" "${files[@]}"
done

if [ -n "${WINEPREFIX:-}" ]; then
  port=$(free_port)
  mkdir -p "$work/sim"
  wine "$bin/posio-sim.exe" --out "$(winepath -w "$work/sim")" --timeout 60 --port "$port" \
    > "$work/sim.log" 2>&1 < /dev/null &
  sim=$!
  for _ in $(seq 100); do grep -q listening "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
  wine "$bin/hello_cpp.exe" 127.0.0.1 "$port" > "$work/hello_cpp.txt" 2>&1; code=$?
  sleep 0.3  # the simulator saves the job as the connection ends
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
  cat "$work/hello_cpp.txt"
  check "the C++ example exits 0" test "$code" -eq 0
  check "  prints the status byte" grep -q "status byte 12" "$work/hello_cpp.txt"
  check "  and the decoded status" grep -q "online yes" "$work/hello_cpp.txt"
  check "  and its receipt arrives" grep -q "Hello from C++" "$work/sim/job-0001.bin"
  # A closed port: the exception carries the library's record.
  wine "$bin/hello_cpp.exe" 127.0.0.1 "$(free_port)" > "$work/refused.txt" 2>&1; code=$?
  cat "$work/refused.txt"
  check "  a refused connect exits 1 with the step that failed" \
    bash -c "[ $code -eq 1 ] && grep -q 'VARO_NetConnect failed: 769; connect to 127.0.0.1' '$work/refused.txt'"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
