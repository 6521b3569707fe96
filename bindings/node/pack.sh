#!/usr/bin/env bash
# Stages the npm package posio (the hand-written entries, the generated raw
# layer and TypeScript declarations, both DLLs under prebuilds/, the
# licences and the changelog) in OUT_DIR/posio and packs it with npm pack.
# Prints the tarball's path. Usage: bindings/node/pack.sh OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bindings/node
win=${POSIO_BUILD_WIN:-$root/build/win}
win64=${POSIO_BUILD_WIN64:-$root/build/win64}
api=${POSIO_API_JSON:-$win/bindings/posio-api.json}
out=$(mkdir -p "$1" && cd "$1" && pwd)
pkg=$out/posio
rm -rf "$pkg"; mkdir -p "$pkg/prebuilds/win32-ia32" "$pkg/prebuilds/win32-x64"
cp "$here/index.cjs" "$here/calls.cjs" "$here/index.mjs" "$here/index.d.ts" "$here/README.md" "$pkg/"
cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$root/CHANGELOG.md" "$pkg/"
python3 "$here/emit_node.py" "$pkg" "$api"
cp "$win/bin/posio.dll" "$pkg/prebuilds/win32-ia32/"
cp "$win64/bin/posio.dll" "$pkg/prebuilds/win32-x64/"
(cd "$out" && npm pack --silent "$pkg" > pack.out) || exit 1
echo "$out/$(tail -1 "$out/pack.out")"
