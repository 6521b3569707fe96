#!/usr/bin/env bash
# Puts the Pascal unit into the release tree: TREE/bindings/pascal with
# posio.pas, its two generated include files, its page (README.md) and the
# licences.
# Usage: bindings/pascal/release.sh TREE   (POSIO_API_JSON: the description)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dest=$1/bindings/pascal
mkdir -p "$dest"
cp "$here/posio.pas" "$here/README.md" "$root/LICENSE" "$root/THIRD-PARTY-NOTICES" "$dest/"
python3 "$here/emit_pascal.py" "$dest" "${POSIO_API_JSON:?}"
rm -f "$dest/posio_layout_test.inc"  # the layout test's, not the unit's
