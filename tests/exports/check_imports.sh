#!/usr/bin/env bash
# Fails unless every DLL that posio.dll imports is a Windows system DLL:
# the C++ runtime, libgcc and winpthread must be linked in statically.
# The x86-64 objdump reads 32- and 64-bit images alike.
set -euo pipefail
dll=$1
allowed='^((kernel32|user32|gdi32|advapi32|ws2_32|setupapi|iphlpapi|shlwapi|shell32|comdlg32|comctl32|ole32|oleaut32|msvcrt|ntdll|version|api-ms-win-.*)\.dll|winspool\.drv)$'
bad=0
while read -r name; do
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  if [[ $lower =~ $allowed ]]; then echo "  $name"; else echo "  $name  <-- not a system DLL"; bad=1; fi
done < <(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
exit $bad
