#!/usr/bin/env bash
# Puts the .NET binding into the release tree: TREE/bindings/dotnet with the
# idiomatic layer (Posio.cs), the raw layer generated from the description
# (Posio.Native.g.cs), the VB.NET example, the built assembly Posio.Net.dll
# and the NuGet package, as bindings/dotnet/test.sh built and tested them
# (the assembly is compiled by Roslyn under Wine there; run it first).
# Usage: bindings/dotnet/release.sh TREE   (POSIO_BUILD_WIN: the 32-bit build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
built=${POSIO_BUILD_WIN:-$root/build/win}/bindings/dotnet
dest=$1/bindings/dotnet
for f in Posio.Net.dll Posio.Native.g.cs; do
  [ -f "$built/$f" ] || { echo "release.sh: no $built/$f (run bindings/dotnet/test.sh first)" >&2; exit 1; }
done
nupkg=$(ls "$built"/nupkg/*.nupkg 2>/dev/null | head -1)
[ -n "$nupkg" ] || { echo "release.sh: no NuGet package in $built/nupkg (run bindings/dotnet/test.sh first)" >&2; exit 1; }
mkdir -p "$dest"
cp "$here/Posio.cs" "$here/examples/Hello.vb" "$built/Posio.Native.g.cs" "$built/Posio.Net.dll" "$nupkg" "$dest/"
