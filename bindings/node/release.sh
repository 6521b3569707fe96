#!/usr/bin/env bash
# Puts the npm package into the release tree: TREE/packages/posio-x.y.z.tgz
# (bindings/node/pack.sh), which `npm install` takes as it stands.
# Usage: bindings/node/release.sh TREE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tgz=$("$here/pack.sh" "$work")
mkdir -p "$1/packages"
cp "$tgz" "$1/packages/"
