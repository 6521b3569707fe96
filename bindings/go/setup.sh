#!/usr/bin/env bash
# Go needs nothing beyond Debian's golang-go (scripts/setup.sh installs it):
# it cross-compiles for GOOS=windows itself and the module uses only the
# standard library. Its caches live in the build folder (default
# build/bindings/go; POSIO_BUILD_BINDINGS moves the parent), so a checkout
# anywhere builds without writing to the home folder. Prints the
# environment that test.sh exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${POSIO_BUILD_BINDINGS:-$root/build/bindings}/go
# Debian's packages it needs, installed when missing (scripts/setup.sh runs this).
debs=(golang-go)
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  [ "$(id -u)" -eq 0 ] || { echo "go/setup.sh: $p missing; run scripts/setup.sh as root" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive; apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${debs[@]}" >&2
  break
done
command -v go >/dev/null || { echo "go/setup.sh: go missing (scripts/setup.sh installs golang-go)" >&2; exit 1; }
mkdir -p "$out/cache" "$out/path"
echo "GOCACHE=$out/cache GOPATH=$out/path GOFLAGS=-mod=mod GOPROXY=off GOTOOLCHAIN=local CGO_ENABLED=0 GOOS=windows"
