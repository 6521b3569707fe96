#!/usr/bin/env bash
# Go needs nothing beyond Debian's golang-go (installed here when missing):
# it cross-compiles for GOOS=windows itself and the module uses only the
# standard library. Its caches live in the build folder (default
# build/bindings/go; POSIO_BUILD_BINDINGS moves the parent), so a checkout
# anywhere builds without writing to the home folder. Prints the
# environment that test.sh exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${POSIO_BUILD_BINDINGS:-$root/build/bindings}/go
. "$root/bindings/tests/debs.sh"
need_debs go/setup.sh golang-go
command -v go >/dev/null || { echo "go/setup.sh: go missing (scripts/setup.sh installs golang-go)" >&2; exit 1; }
mkdir -p "$out/cache" "$out/path"
# Shell assignments, quoted: the build folder may have spaces in its path.
printf '%s=%q ' GOCACHE "$out/cache" GOPATH "$out/path" GOFLAGS -mod=mod GOPROXY off GOTOOLCHAIN local \
  CGO_ENABLED 0 GOOS windows; echo
