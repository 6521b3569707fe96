#!/usr/bin/env bash
# Makes the NuGet package of the .NET binding: a zip with the nuspec,
#   lib/netcoreapp2.1/Posio.Net.dll            the assembly (see the README: built
#                                          against .NET Core 2.2's framework)
#   runtimes/win-x86/native/posio.dll      the 32-bit DLL
#   runtimes/win-x64/native/posio.dll      the 64-bit DLL
#   README.md
#   LICENSE, THIRD-PARTY-NOTICES           posio's MIT licence and the notices of
#                                          what the DLLs carry of others (the
#                                          statically linked GCC and mingw-w64
#                                          runtimes), named by the nuspec
# The version is the project's (CMakeLists.txt). A checkout without LICENSE
# (before the licence files came) makes a package that names no licence,
# and says so.
# Usage: pack.sh <Posio.Net.dll> <32-bit posio.dll> <64-bit posio.dll> <out dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
asm=$1 dll86=$2 dll64=$3 outdir=$4
version=$(sed -n 's/^project(posio VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/lib/netcoreapp2.1" "$stage/runtimes/win-x86/native" "$stage/runtimes/win-x64/native"
cp "$asm" "$stage/lib/netcoreapp2.1/Posio.Net.dll"
cp "$dll86" "$stage/runtimes/win-x86/native/posio.dll"
cp "$dll64" "$stage/runtimes/win-x64/native/posio.dll"
cp "$root/README.md" "$stage/README.md"
license=
if [ -f "$root/LICENSE" ]; then
  grep -q '^MIT License' "$root/LICENSE" || { echo "pack.sh: LICENSE is not the MIT licence the nuspec names" >&2; exit 1; }
  [ -f "$root/THIRD-PARTY-NOTICES" ] || { echo "pack.sh: LICENSE without THIRD-PARTY-NOTICES" >&2; exit 1; }
  cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$stage/"
  # The expression for NuGet 4.9 and later, the URL nuget pack writes beside
  # it for older clients.
  license='<license type="expression">MIT</license>
    <licenseUrl>https://licenses.nuget.org/MIT</licenseUrl>'
else
  echo "pack.sh: no LICENSE in this checkout: the package names no licence" >&2
fi
cat > "$stage/Posio.nuspec" <<NUSPEC
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Posio</id>
    <version>$version</version>
    <authors>posio</authors>
    <description>posio.dll for .NET: drives receipt printers over serial, parallel, USB, TCP and printer queues. The raw layer is generated from the C headers; the idiomatic layer gives a Printer, host lists, the network search and result codes as exceptions. Windows x86 and x64.</description>
    <readme>README.md</readme>
    $license
    <tags>pos receipt printer native</tags>
    <dependencies><group targetFramework=".NETCoreApp2.1" /></dependencies>
  </metadata>
</package>
NUSPEC
cat > "$stage/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="nuspec" ContentType="application/octet" /><Default Extension="dll" ContentType="application/octet" /><Default Extension="md" ContentType="application/octet" /><Override PartName="/LICENSE" ContentType="application/octet" /><Override PartName="/THIRD-PARTY-NOTICES" ContentType="application/octet" /></Types>
XML
mkdir -p "$outdir"
rm -f "$outdir"/*.nupkg
(cd "$stage" && python3 - "$outdir/Posio.$version.nupkg" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for base, _, files in os.walk('.'):
        for f in sorted(files):
            p = os.path.join(base, f)[2:]
            z.write(p, p)
PY
)
echo "$outdir/Posio.$version.nupkg"
