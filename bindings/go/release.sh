#!/usr/bin/env bash
# Puts the Go module into the release tree: TREE/bindings/go with go.mod,
# the hand-written files, the generated ones (gofmt'ed), its tests, its
# README.md and the licences.
# Usage: bindings/go/release.sh TREE   (POSIO_API_JSON: the description)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dest=$1/bindings/go
mkdir -p "$dest"
cp "$here/go.mod" "$here"/*.go "$here/README.md" "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$dest/"
python3 "$here/emit_go.py" "$dest" "${POSIO_API_JSON:?}"
gofmt -w "$dest"/zz_*.go
