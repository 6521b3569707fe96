#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Idempotent: packages already present are left alone.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "setup.sh: run as root" >&2; exit 1; }

need=(cmake make g++ clang python3 g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386
      libcups2:i386 cups cups-client cups-daemon cups-bsd socat xvfb xauth googletest
      iproute2 libstb-dev binutils-mingw-w64-i686 procps cups-ipp-utils libclang-rt-14-dev
      libzint-dev zbar-tools zxing-cpp-tools console-setup-linux lld llvm libwine-dev
      g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine64
      qemu-user g++-multilib  # the kernel tests on emulated processors (tests/bitmap/cpu_matrix.sh)
      imagemagick python3-pil)  # the last two for the bitmap benchmark only
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
"$(dirname "$0")/../bindings/dotnet/setup.sh"  # the .NET runtimes of the binding tests, once
for b in pascal node go; do "$(dirname "$0")/../bindings/$b/setup.sh" >/dev/null; done  # the Free Pascal, Node and Go toolchains of the binding tests, once
