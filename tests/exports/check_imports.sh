#!/usr/bin/env bash
# Fails unless every DLL that posio.dll imports is a Windows system DLL:
# the C++ runtime, libgcc and winpthread must be linked in statically.
# Also fails when a DLL beyond kernel32, the C runtime and advapi32 is
# loaded with posio.dll rather than on first use (cmake/delayload.cmake),
# since each one adds to every host's start; and lists what is loaded on
# first use, with the functions taken from each.
# The x86-64 objdump reads 32- and 64-bit images alike.
set -euo pipefail
dll=$1
allowed='^((kernel32|user32|gdi32|advapi32|ws2_32|setupapi|iphlpapi|shlwapi|shell32|comdlg32|comctl32|ole32|oleaut32|msvcrt|ntdll|version|api-ms-win-.*)\.dll|winspool\.drv)$'
at_load='^(kernel32|msvcrt|advapi32|ntdll)\.dll$'
bad=0
check() {  # name, what it is
  local lower
  lower=$(echo "$1" | tr 'A-Z' 'a-z')
  if [[ ! $lower =~ $allowed ]]; then echo "  $1  <-- not a system DLL"; bad=1
  elif [[ $2 == load && ! $lower =~ $at_load ]]; then echo "  $1  <-- loaded with posio.dll: delay-load it"; bad=1
  else echo "  $1"; fi
}
echo " loaded with posio.dll:"
while read -r name; do check "$name" load; done \
  < <(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
echo " loaded on first use:"
delayed=$(python3 "$(dirname "$0")/delay_imports.py" "$dll")
while read -r name functions; do check "$name" delayed; echo "      $functions"; done <<<"$delayed"
exit $bad
