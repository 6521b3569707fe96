#!/usr/bin/env bash
# The network search through the .NET binding (SearchNetns.dll), 32- and
# 64-bit, against posio-sim --udp. Each runs in a network namespace of its
# own (10.77.0.1 host, 10.77.0.2 printer, one veth pair between them) with
# a Wine prefix of its own copied from the run's, so that each wineserver,
# which owns the sockets, lives inside its namespace and the broadcast never
# leaves them. Everything made here is removed again; only processes
# started here are ended, by PID.
# Usage: search_netns.sh <dir with Posio.Net.dll and SearchNetns.dll> <work dir>
#   (root; POSIO_BUILD_WIN, POSIO_BUILD_WIN64, POSIO_DOTNET_DIR and
#   WINEPREFIX as bindings/dotnet/test.sh sets them)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/fixtures/lib.sh"
out=$1 work=$2
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
tools=${POSIO_DOTNET_DIR:-$root/build/dotnet}
mac=00:1A:AB:00:00:42  # the one netns_pair_up gives the simulator
hostns= prnns=
trap 'netns_pair_down "$work" dotnet' EXIT

rm -rf "$work"; mkdir -p "$work"
netns_pair_up "$work" ds "$win/bin/posio-sim.exe" || { echo "FAIL no network namespaces here (root?)"; exit 1; }
grep -q "answering searches" "$work/sim.log" || { echo "FAIL posio-sim --udp did not start"; tr -d '\r' < "$work/sim.log"; exit 1; }

failures=0
for arch in x86 x64; do
  dir=$work/$arch bin=$win/bin ver=2.1.8 host=$tools/x86/package
  [ "$arch" = x64 ] && { bin=$win64/bin; ver=2.2.2; host=$tools/x64/package; }
  mkdir -p "$dir"
  cp "$bin/posio.dll" "$out/Posio.Net.dll" "$out/SearchNetns.dll" "$dir/"
  printf '{"runtimeOptions":{"framework":{"name":"Microsoft.NETCore.App","version":"%s"}}}\n' "$ver" \
    > "$dir/SearchNetns.runtimeconfig.json"
  (cd "$dir" && in_ns "$hostns" "$work/host-prefix" POSIO_NETNS=1 \
     timeout -k 10 120 wine "$host/dotnet.exe" SearchNetns.dll 10.77.0.1 10.77.0.2 "$mac" > "$dir/out.txt" 2>&1)
  rc=$?
  tr -d '\r' < "$dir/out.txt" | sed 's/^/  /'
  [ $rc -eq 0 ] || { echo "FAIL the network search on $arch (exit $rc)"; failures=$((failures + 1)); }
done
echo "-- simulator:"; tr -d '\r' < "$work/sim.log" | sed 's/^/  /'
[ "$failures" -eq 0 ]
