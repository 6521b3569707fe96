#!/usr/bin/env bash
# Builds the Free Pascal cross compiler for 32-bit Windows and the Windows
# run-time units of both architectures from Debian's fpc-source, once, into
# the build folder (default build/bindings/pascal; POSIO_BUILD_BINDINGS
# moves the parent). Debian's sources lack the top-level makefile, the
# compiler's message files and the two CPU fragments of the RTL; they are
# supplied here. Prints shell assignments of FPC32, FPC64, RTL32 and RTL64.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${POSIO_BUILD_BINDINGS:-$root/build/bindings}/pascal
src=/usr/share/fpcsrc/3.2.2
msg=/usr/lib/x86_64-linux-gnu/fpc/3.2.2/msg
rtl32=$out/fpc/rtl/units/i386-win32 rtl64=$out/fpc/rtl/units/x86_64-win64
. "$root/bindings/tests/debs.sh"
need_debs pascal/setup.sh fp-compiler fp-utils fpc-source
if [ ! -f "$out/fpc/.done" ]; then
  for p in "$src/compiler" "$src/rtl" "$msg" /usr/bin/ppcx64 /usr/bin/fpcmake; do
    [ -e "$p" ] || { echo "pascal/setup.sh: $p missing (scripts/setup.sh installs fp-compiler, fp-utils, fpc-source)" >&2; exit 1; }
  done
  rm -rf "$out/fpc"; mkdir -p "$out"
  # make cannot work in a path with spaces (a checkout may be in one): the
  # tree is built in a folder of its own and then moved into place.
  stage=$(mktemp -d /tmp/posio-fpc.XXXXXX)
  trap 'rm -rf "$stage"' EXIT
  cp -r "$src/compiler" "$src/rtl" "$stage/"
  mkdir -p "$stage/compiler/msg" && cp "$msg"/* "$stage/compiler/msg/"
  printf 'CPUNAMES=i386 math set setjump setjumph\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' > "$stage/rtl/i386/makefile.cpu"
  printf 'CPUNAMES=x86_64\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' > "$stage/rtl/x86_64/makefile.cpu"
  (
    cd "$stage"
    (cd compiler && fpcmake -Tall -w) && (cd rtl && fpcmake -Tall -r -w)
    # OS_TARGET would set where the compiler runs: left out on purpose.
    make -C compiler compiler PPC_TARGET=i386 PP=/usr/bin/ppcx64
    make -C rtl all OS_TARGET=win32 CPU_TARGET=i386 FPC="$PWD/compiler/ppc386"
    make -C rtl all OS_TARGET=win64 CPU_TARGET=x86_64 FPC=/usr/bin/ppcx64
  ) > "$out/fpc-build.log" 2>&1 || { tail -30 "$out/fpc-build.log" >&2; exit 1; }
  mv "$stage" "$out/fpc"
  [ -f "$rtl32/system.ppu" ] && [ -f "$rtl64/system.ppu" ] || { echo "pascal/setup.sh: RTL units missing" >&2; exit 1; }
  touch "$out/fpc/.done"
fi
# Shell assignments, quoted: the build folder may have spaces in its path.
printf '%s=%q ' FPC32 "$out/fpc/compiler/ppc386" FPC64 /usr/bin/ppcx64 RTL32 "$rtl32" RTL64 "$rtl64"; echo
