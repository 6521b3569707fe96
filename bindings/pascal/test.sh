#!/usr/bin/env bash
# The Pascal unit under Wine, 32- and 64-bit: the generated declarations
# against the description (coverage: every export with its convention,
# every record field), then posio_test.pas built by Free Pascal (Delphi
# mode) for each architecture: record layouts, a million calls, the shared
# case table; what its sends sent is checked where it arrived.
# Usage: bindings/pascal/test.sh   (after the cross builds; inside
# tests/run.sh or alone)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bindings/tests/hostlib.sh"
binding_up pascal || exit 1

# The unit as it ships in the release archive, and the layout test's part.
"$here/release.sh" "$work/tree" || exit 1
unit=$work/tree/bindings/pascal
python3 "$here/emit_pascal.py" "$work/test-inc" "$api" || exit 1
check "pascal: generated declarations cover the description, conventions as stated" \
  python3 "$root/bindings/tests/coverage.py" --api "$api" Pascal

readme_example pascal-example pascal "$work/hello.pas" || exit 1
for a in "x86:$FPC32:-Twin32:$RTL32:$win" "x64:$FPC64:-Twin64:$RTL64:$win64"; do
  IFS=: read -r arch fpc target rtl build <<<"$a"
  out=$work/$arch; mkdir -p "$out"
  check "pascal $arch: posio_test builds" bash -c "'$fpc' -n $target -Mdelphi -O1 -Fu'$rtl' -Fu'$unit' \
      -Fi'$unit' -Fi'$work/test-inc' -FE'$out' -FU'$out' '$here/posio_test.pas' > '$out/build.log' 2>&1 || { cat '$out/build.log'; exit 1; }"
  check "pascal $arch: the README example builds" bash -c "'$fpc' -n $target -Mdelphi -Fu'$rtl' -Fu'$unit' \
      -Fi'$unit' -Fi'$work/test-inc' -FE'$out' -FU'$out' '$work/hello.pas' > '$out/hello.log' 2>&1 || { cat '$out/hello.log'; exit 1; }"
  [ -f "$out/posio_test.exe" ] || continue
  cp "$build/bin/posio.dll" "$out/"
  [ ! -f "$out/hello.exe" ] || example_runs "pascal $arch" "$work/$arch-hello" "$out/hello.exe"
  cases_up "$work/$arch-cases" || exit 1
  python3 "$root/bindings/tests/fill_cases.py" --flat "$work/$arch-cases/cases.json" > "$work/$arch-cases/cases.txt"
  wine_logged "$work/$arch.log" "$out/posio_test.exe" "$(winpath "$work/$arch-cases/cases.txt")"; code=$?
  cat "$work/$arch.log"
  check "pascal $arch: posio_test passes" test "$code" -eq 0
  cases_arrived "$work/$arch-cases" "pascal $arch"
done
hostlib_done
