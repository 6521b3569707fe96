#!/usr/bin/env bash
# The Go module under Wine, 32- and 64-bit: the generated declarations
# against the description (coverage), then `go test -exec wine` of a fresh
# copy of the module with only posio.dll beside it: layouts, a million
# calls, one failure per link family, a receipt and a status query against
# posio-sim (whose saved job is checked here byte for byte).
# Usage: bindings/go/test.sh   (after the cross builds; inside tests/run.sh
# or alone)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bindings/tests/hostlib.sh"
binding_up go || exit 1

# The module as it ships in the release archive.
"$here/release.sh" "$work/tree" || exit 1
stage=$work/tree/bindings/go
check "go: generated declarations cover the description, conventions as stated" \
  python3 "$root/bindings/tests/coverage.py" --api "$api" Go

readme_example go-example go "$work/hello.go" || exit 1
for a in "386:$win" "amd64:$win64"; do
  goarch=${a%%:*} build=${a#*:}
  copy=$work/$goarch/posio
  mkdir -p "$copy"; cp -r "$stage"/. "$copy/"; cp "$build/bin/posio.dll" "$copy/"
  check "go $goarch: go vet" bash -c "cd '$copy' && GOARCH=$goarch go vet ./... >'$work/$goarch-vet.log' 2>&1 || { cat '$work/$goarch-vet.log'; exit 1; }"
  cases_up "$work/$goarch-cases" || exit 1
  (cd "$copy" && GOARCH=$goarch \
     POSIO_CASES=$(winpath "$work/$goarch-cases/cases.json") go test -count=1 -v -exec wine . \
     > "$work/$goarch.log" 2>&1); code=$?
  grep -E '^(ok|FAIL|--- |loop:|case|layout|skip)|_test.go' "$work/$goarch.log"
  check "go $goarch: go test passes" test "$code" -eq 0
  [ "$code" -eq 0 ] || tail -40 "$work/$goarch.log"
  cases_arrived "$work/$goarch-cases" "go $goarch"
  # The README example: a program of its own module that uses this one.
  app=$work/$goarch/hello; mkdir -p "$app"; cp "$work/hello.go" "$app/main.go"
  printf 'module hello\n\ngo 1.17\n\nrequire posio v0.0.0\n\nreplace posio => ../posio\n' > "$app/go.mod"
  check "go $goarch: the README example builds" bash -c "cd '$app' && GOARCH=$goarch go build -o hello.exe . 2>&1"
  cp "$build/bin/posio.dll" "$app/"
  [ ! -f "$app/hello.exe" ] || example_runs "go $goarch" "$work/$goarch-hello" "$app/hello.exe"
done
hostlib_done
