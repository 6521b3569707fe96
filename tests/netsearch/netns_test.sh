#!/usr/bin/env bash
# Runs the namespace test program: makes a host namespace and a printer
# namespace joined by a veth pair (10.77.0.1 <-> 10.77.0.2) and a second
# pair whose host end is named "Virtual<id>" (10.78.0.1), starts the UDP
# printer in the printer namespace, runs the Wine program in the host
# namespace with a prefix of its own (so that its wineserver, which owns the
# sockets, lives inside the namespace), and removes everything again.
# Nothing is sent outside these namespaces.
# The printer namespace also holds the addresses of a crowd of printers
# (POSIO_CROWD of them, 2000 unless set; 10.79.0.0/16) that the UDP printer
# makes answer at once; the program learns their number from POSIO_CROWD.
# The system's ceiling on socket receive buffers (net.core.rmem_max, one for
# the whole machine) is raised to 4 MiB for the run if it is lower, as a
# Windows host has no such ceiling, and put back afterwards.
# Usage: netns_test.sh <program.exe> <udp_printer> <workdir> [program arguments]
set -euo pipefail
. "$(dirname "$0")/../fixtures/lib.sh"
exe=$1 printer=$2 work=$3
shift 3
id=$(( $$ % 100000 ))
hostns=posio-nsh-$id prnns=posio-nsp-$id
prefix=$work/prefix
mkdir -p "$work"
printer_pid=
crowd=${POSIO_CROWD:-2000}
rmem_was=

# The harness's prefix kind (a 64-bit one runs both kinds of program).
arch=${WINEARCH:-win64}
in_host() { ip netns exec "$hostns" env WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all "$@"; }

# Ends the Wine processes of this prefix (the wineserver included) by PID:
# services.exe and friends outlive wineserver -k, and a server left from a
# run that was cut short would still sit in that run's namespace.
end_prefix_processes_here() { end_prefix_processes "$prefix" 'wineserver|C:\\windows\\system32\\'; }

down() {
  [ -n "$printer_pid" ] && kill "$printer_pid" 2>/dev/null || true
  [ -n "$rmem_was" ] && sysctl -q -w net.core.rmem_max="$rmem_was" || true
  if ip netns list | grep -qw "$hostns"; then
    in_host wineserver -k 2>/dev/null || true
  fi
  end_prefix_processes_here
  ip netns del "$hostns" 2>/dev/null || true
  ip netns del "$prnns" 2>/dev/null || true
}
trap down EXIT
trap 'exit 130' INT TERM
end_prefix_processes_here

ip netns add "$hostns"
ip netns add "$prnns"
# The plain adapter first: the "Virtual" one comes later in the adapter
# list, where it would win if it were not skipped.
ip link add "nsh$id" type veth peer name "nsp$id"
ip link set "nsh$id" netns "$hostns"
ip link set "nsp$id" netns "$prnns"
ip link add "Virtual$id" type veth peer name "nsq$id"
ip link set "Virtual$id" netns "$hostns"
ip link set "nsq$id" netns "$prnns"
ip -n "$hostns" addr add 10.77.0.1/24 dev "nsh$id"
ip -n "$hostns" addr add 10.78.0.1/24 dev "Virtual$id"
ip -n "$prnns" addr add 10.77.0.2/24 dev "nsp$id"
for l in lo "nsh$id" "Virtual$id"; do ip -n "$hostns" link set "$l" up; done
for l in lo "nsp$id" "nsq$id"; do ip -n "$prnns" link set "$l" up; done
ip -n "$hostns" route add default dev "nsh$id"
ip -n "$prnns" route add default dev "nsp$id"

# The crowd: 10.79.<n / 200>.<n % 200 + 10>, each a /32 of the printer's
# adapter, added in one batch.
: >"$work/crowd.txt"
: >"$work/crowd.batch"
for ((n = 0; n < crowd; n++)); do
  a=10.79.$((n / 200)).$((n % 200 + 10))
  echo "$a" >>"$work/crowd.txt"
  echo "addr add $a/32 dev nsp$id" >>"$work/crowd.batch"
done
[ "$crowd" -gt 0 ] && ip -n "$prnns" -batch "$work/crowd.batch"
rmem=$(sysctl -n net.core.rmem_max)
if [ "$rmem" -lt 4194304 ]; then rmem_was=$rmem; sysctl -q -w net.core.rmem_max=4194304; fi

ip netns exec "$prnns" "$printer" 1460 1461 "$work/crowd.txt" >"$work/printer.log" 2>&1 &
printer_pid=$!
for _ in $(seq 100); do grep -q ready "$work/printer.log" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/printer.log" || { echo "the UDP printer did not start" >&2; cat "$work/printer.log" >&2; exit 1; }

if [ ! -f "$prefix/system.reg" ] || ! grep -qx "#arch=$arch" "$prefix/system.reg"; then
  rm -rf "$prefix"
  in_host wineboot -i >/dev/null 2>&1 || true
fi
in_host wine "${crashes_fail[@]}" >/dev/null 2>&1
set +e
in_host POSIO_NETNS=1 POSIO_CROWD="$crowd" wine "$exe" "$@"
rc=$?
set -e
echo "-- what the printer received:"
cat "$work/printer.log"
exit $rc
