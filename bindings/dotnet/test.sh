#!/usr/bin/env bash
# Builds the .NET binding and runs its tests under Wine with the 32-bit
# runtime (2.1.8, x86) and the 64-bit one (2.2.2, x64):
#   1. the description (build/win/bindings/posio-api.json) and the C# raw
#      layer generated from it; the coverage test of every binding;
#   2. Posio.Net.dll (raw + idiomatic layer), the tests, the README's C# example
#      and the VB.NET program, compiled by Roslyn (csc, vbc) under Wine;
#   3. each program run against each architecture's posio.dll: layouts
#      (and that every record is blittable), a million-call loop, the case
#      table bindings/tests/cases.json (its cases and status_cases) against
#      posio-sim online, out of paper and silent, a COM pair, a CUPS queue
#      (when tests/run.sh's fixtures are up), the examples; the network search in namespaces of its own
#      (search_netns.sh);
#   4. the NuGet package, unpacked as a restore lays it out, and the example
#      run from it.
# Usage: bindings/dotnet/test.sh   (root; uses the fixtures' WINEPREFIX when set)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
tools=${POSIO_DOTNET_DIR:-$root/build/dotnet}
out=$win/bindings/dotnet
. "$root/tests/fixtures/lib.sh"
own_prefix=

# The background programs of the run (started here, ended by their PIDs).
sim_pids=() peer_pid=
# stop_bg VAR: ends the background program whose PID VAR holds, waits for
# it and forgets it; how it ended is of no interest.
stop_bg() {
  local pid=${!1}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  printf -v "$1" ''
  return 0
}
summary=
# The step's exit status is 0 or 1 as its tests say: a build step that
# fails ends it with 1 and says so, and no background program's end (a
# killed peer's 143) becomes the step's status.
finish() {
  local rc=$? pid
  set +e
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  stop_bg peer_pid
  # The spooler case's jobs are not awaited here: none may be left for the
  # next step's printer.
  [ -z "${POSIO_CUPS_QUEUE:-}" ] || cancel -a "$POSIO_CUPS_QUEUE" 2>/dev/null
  [ -n "$own_prefix" ] && wineserver -k 2>/dev/null
  if [ $rc -ne 0 ] && [ -z "$summary" ]; then echo "FAIL .NET binding: stopped before its tests ended (exit $rc)"; fi
  [ $rc -eq 0 ] && exit 0
  exit 1
}
trap finish EXIT

"$here/setup.sh" "$tools"
x86=$tools/x86/package x64=$tools/x64/package
fw=$x64/shared/Microsoft.NETCore.App/2.2.2
roslyn=$x64/sdk/2.2.104/Roslyn/bincore
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$tools/prefix WINEARCH=win64 WINEDEBUG=-all
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  own_prefix=1
fi
export WINEDEBUG=${WINEDEBUG:--all}
wpath() { winepath -w "$1" 2>/dev/null; }

echo "== description and C# raw layer"
mkdir -p "$out"
api=$win/bindings/posio-api.json
[ -f "$api" ] || python3 "$root/bindings/gen/describe.py" --root "$root" --out "$api"
python3 "$root/bindings/gen/emit_csharp.py" --api "$api" --out "$out/Posio.Native.g.cs"
python3 "$root/bindings/tests/coverage.py" --build "$win"

echo "== compile (Roslyn under Wine)"
# The framework assemblies of .NET Core 2.2 are the references: no .NET
# Standard reference assemblies are reachable here.
refs=()
for r in netstandard mscorlib System.Private.CoreLib System.Runtime System.Console \
         System.Runtime.InteropServices System.Collections System.Linq System.Threading \
         System.Threading.Thread System.Memory System.Runtime.Extensions System.IO.FileSystem System.Runtime.InteropServices.RuntimeInformation Microsoft.VisualBasic; do
  refs+=("-r:$(wpath "$fw/$r.dll")")
done
roslyn() {  # roslyn csc|vbc <log> args...
  local tool=$1 log=$2; shift 2
  if ! wine "$x64/dotnet.exe" "$(wpath "$roslyn/$tool.dll")" -nologo -noconfig -nostdlib "$@" >"$log" 2>&1; then
    cat "$log"; return 1
  fi
}
# The README's C# example is the one that is compiled and run.
awk '/<!-- dotnet-example -->/{f=1; next} f && /^```csharp/{g=1; next} g && /^```/{exit} g' \
    "$root/README.md" > "$out/Hello.cs"
[ -s "$out/Hello.cs" ] || { echo "README.md has no C# example after <!-- dotnet-example -->" >&2; exit 1; }
(cd "$out" && roslyn csc lib.log -langversion:7.3 -target:library -unsafe -optimize -out:Posio.Net.dll "${refs[@]}" \
   "$(wpath "$out/Posio.Native.g.cs")" "$(wpath "$here/Posio.cs")")
(cd "$out" && roslyn csc tests.log -langversion:7.3 -target:exe -unsafe -out:PosioTests.dll "${refs[@]}" -r:Posio.Net.dll \
   "$(wpath "$here/tests/PosioTests.cs")")
(cd "$out" && roslyn csc search.log -langversion:7.3 -target:exe -out:SearchNetns.dll "${refs[@]}" -r:Posio.Net.dll \
   "$(wpath "$here/tests/SearchNetns.cs")")
(cd "$out" && roslyn csc hello.log -langversion:7.3 -target:exe -out:Hello.dll "${refs[@]}" -r:Posio.Net.dll "$(wpath "$out/Hello.cs")")
(cd "$out" && roslyn vbc vb.log -target:exe -out:HelloVb.dll '-define:_MYTYPE="Empty"' "-vbruntime:$(wpath "$fw/Microsoft.VisualBasic.dll")" \
   "${refs[@]}" -r:Posio.Net.dll "$(wpath "$here/examples/Hello.vb")")

echo "== run under Wine"
# From here on a failing step is counted, not fatal: the step ends with its
# summary and 0 or 1 as the tests say, whatever the background programs do.
set +e
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# posio-sim three times on 127.0.0.1: online, out of paper, and one that
# answers no status request.
closed_port=$(free_port)
start_sim() {  # start_sim <name> args...: sets <name>_port
  local name=$1 port log=$out/sim-$1.log
  shift
  port=$(free_port)
  mkdir -p "$out/sim-$name"
  wine "$win/bin/posio-sim.exe" --port "$port" --out "$(wpath "$out/sim-$name")" --timeout 600 "$@" > "$log" 2>&1 &
  sim_pids+=($!)
  printf -v "${name}_port" %s "$port"
  for _ in $(seq 100); do grep -q 'listening' "$log" 2>/dev/null && return 0; sleep 0.1; done
  fail "posio-sim $* did not start: $(tr -d '\r' < "$log")"
}
start_sim sim
start_sim paper_out --state paper-out
start_sim silent --silent
vars=(sim_port="$sim_port" closed_port="$closed_port" paper_out_port="$paper_out_port" silent_port="$silent_port")
[ -n "${POSIO_CUPS_QUEUE:-}" ] && vars+=(queue="$POSIO_CUPS_QUEUE")
peer=
if [ -n "${POSIO_COM_PAIRS:-}" ]; then
  pair=${POSIO_COM_PAIRS%% *}; com=${pair%%:*}; peer_com=${pair##*:}
  peer=$(readlink -f "$WINEPREFIX/dosdevices/$(echo "$peer_com" | tr A-Z a-z)")
  vars+=(com="$com")
fi

# run_in <dir> <arch> <program> args...: runs dir/program.dll on that
# architecture's runtime, prints its output, and counts a failure.
run_in() {
  local dir=$1 arch=$2 prog=$3 ver host rc
  shift 3
  [ "$arch" = x86 ] && { ver=2.1.8; host=$x86; } || { ver=2.2.2; host=$x64; }
  printf '{"runtimeOptions":{"framework":{"name":"Microsoft.NETCore.App","version":"%s"}}}\n' "$ver" \
    > "$dir/$prog.runtimeconfig.json"
  # A program that hangs is ended (by its PID, through timeout) and counted.
  (cd "$dir" && timeout -k 10 300 wine "$host/dotnet.exe" "$prog.dll" "$@" > "$dir/$prog.out" 2>&1)
  rc=$?
  sed 's/^/  /' "$dir/$prog.out"
  [ $rc -eq 0 ] || fail "$prog on $arch in $(basename "$dir") (exit $rc)"
  return $rc
}
run() {  # run <arch> <program> args...: a program of out/ beside that architecture's posio.dll
  local arch=$1 prog=$2 dir=$out/run-$1 bin=$win/bin
  shift 2
  [ "$arch" = x86 ] || bin=$win64/bin
  mkdir -p "$dir"
  cp "$bin/posio.dll" "$out"/Posio.Net.dll "$out/$prog.dll" "$dir/"
  run_in "$dir" "$arch" "$prog" "$@"
}
for arch in x86 x64; do
  echo "-- $arch"
  # The line's far end is read afresh for each program: once a program
  # closes its end of the pty pair, a reader left open on the other end
  # may see the line hang up and stop.
  [ -z "$peer" ] || { cat "$peer" > "$out/com-peer-$arch.bin" & peer_pid=$!; }
  run "$arch" PosioTests "$(wpath "$api")" "$(wpath "$root/bindings/tests/cases.json")" "${vars[@]}"
  if [ -n "$peer" ]; then
    sleep 0.5; stop_bg peer_pid
    n=$(grep -c 'bindings-com' "$out/com-peer-$arch.bin")
    # Reported, not counted: after the whole suite has used the pair, the
    # first program's bytes sometimes never reach this reader (not yet
    # understood); the send's result is checked by the case itself.
    if [ "$n" -eq 1 ]; then echo "ok   the COM peer got the $arch program's bytes"
    else echo "note the COM peer got $n of the $arch program's 1 send"; fi
  fi
  run "$arch" Hello 127.0.0.1 "$sim_port"
  run "$arch" HelloVb 127.0.0.1 "$sim_port"
done

echo "== network search in namespaces"
# It broadcasts: only inside the namespaces that search_netns.sh makes.
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null; then
  "$here/search_netns.sh" "$out" "$out/netns" || fail "the network search through the binding"
elif [ -n "${POSIO_HARNESS:-}" ]; then
  fail "the network search needs root for its namespaces"
else
  echo "skip the network search (needs root for its namespaces)"
fi

echo "== NuGet package"
nupkg=$("$here/pack.sh" "$out/Posio.Net.dll" "$win/bin/posio.dll" "$win64/bin/posio.dll" "$out/nupkg")
restore=$out/restored
rm -rf "$restore"; mkdir -p "$restore/pkg"
if [ -f "$nupkg" ] && (cd "$restore/pkg" && python3 -m zipfile -e "$nupkg" .); then
  # With the licence files in the checkout, the package names the MIT
  # licence and carries them unchanged.
  if [ -f "$root/LICENSE" ]; then
    if grep -q '<license type="expression">MIT</license>' "$restore/pkg/Posio.nuspec" \
        && cmp -s "$root/LICENSE" "$restore/pkg/LICENSE" \
        && cmp -s "$root/THIRD-PARTY-NOTICES" "$restore/pkg/THIRD-PARTY-NOTICES"; then
      echo "ok   the package names the MIT licence and carries LICENSE and THIRD-PARTY-NOTICES"
    else
      fail "the package lacks its licence or notices"
    fi
  fi
  for arch in x86 x64; do
    rid=win-$arch dir=$restore/app-$arch
    mkdir -p "$dir"
    # What a restore and build put beside the program: the lib/ assembly and
    # the native DLL of the program's runtime identifier.
    cp "$restore"/pkg/lib/*/Posio.Net.dll "$restore/pkg/runtimes/$rid/native/posio.dll" "$out/Hello.dll" "$dir/"
    run_in "$dir" "$arch" Hello 127.0.0.1 "$sim_port" && grep -q 'status byte' "$dir/Hello.out" \
      && echo "ok   the example runs from the package ($rid)"
  done
else
  fail "no NuGet package was made ($nupkg)"
fi
summary=1
[ "$failures" -eq 0 ] || { echo "$failures .NET binding runs failed"; exit 1; }
echo ".NET binding: all passed"
