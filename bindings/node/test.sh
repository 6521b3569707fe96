#!/usr/bin/env bash
# The Node package under Wine, 32- and 64-bit: the generated declarations
# against the description (coverage), then the package as it ships: staged,
# `npm pack`ed, installed from the tarball into a fresh folder per
# architecture (npm install ./posio-x.y.z.tgz --ignore-scripts, for win32
# ia32 or x64), and posio.test.cjs (node:test) there under Node for
# Windows: layouts, a million calls, the shared case table; what its sends
# sent is checked where it arrived. Leaves the tarball in the build folder.
# Usage: bindings/node/test.sh   (after the cross builds; inside
# tests/run.sh or alone)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bindings/tests/hostlib.sh"
binding_up node || exit 1
export NODE_SKIP_PLATFORM_CHECK=1  # Wine reports Windows 7, which Node 22 refuses otherwise

check "node: generated declarations cover the description, conventions as stated" \
  python3 "$root/bindings/tests/coverage.py" --api "$api" Node
tgz=$("$here/pack.sh" "$work/pkg") || exit 1
check "node: npm pack made $(basename "$tgz")" test -s "$tgz"

readme_example node-example js "$work/hello.cjs" || exit 1
for a in "ia32:$NODE32" "x64:$NODE64"; do
  cpu=${a%%:*} node=${a#*:}
  dir=$work/$cpu; mkdir -p "$dir"
  check "node $cpu: the tarball installs into a fresh folder" bash -c "cd '$dir' && echo '{}' > package.json &&
    npm install '$tgz' --ignore-scripts --os=win32 --cpu=$cpu --no-audit --no-fund --prefer-offline > npm.log 2>&1 || { cat npm.log; exit 1; }"
  cp "$here/posio.test.cjs" "$work/hello.cjs" "$dir/"
  cd "$dir" && example_runs "node $cpu" "$work/$cpu-hello" "$node" hello.cjs; cd "$root"
  cases_up "$work/$cpu-cases" || exit 1
  (cd "$dir" && POSIO_CASES=$(winpath "$work/$cpu-cases/cases.json") \
     wine_logged "$work/$cpu.log" "$node" --test-reporter=spec posio.test.cjs); code=$?
  grep -vE '^\s*$' "$work/$cpu.log"
  check "node $cpu: posio.test.cjs passes" test "$code" -eq 0
  cases_arrived "$work/$cpu-cases" "node $cpu"
  # The network search, inside network namespaces of its own (root only).
  if [ "$cpu" = x64 ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null; then
    check "node $cpu: search() finds the simulator's printer (network namespaces)" \
      "$here/search_netns.sh" "$node" "$dir" "$win/bin/posio-sim.exe" "$work/netns"
  fi
done
hostlib_done
