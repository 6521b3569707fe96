#!/usr/bin/env bash
# Runs a test program under Wine with a Chinese (PRC) locale, in a copy of
# the run's prefix, so that the locale settings Wine writes for it reach no
# other test. Usage: run_cp936.sh program.exe [args...]
set -euo pipefail
. "$(dirname "$0")/../fixtures/lib.sh"
prog=$1; shift
if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
  if [ -n "${POSIO_HARNESS:-}" ]; then echo "WINEPREFIX not set by the harness" >&2; exit 1; fi
  echo "WINEPREFIX not set: run under tests/run.sh"; exit 0
fi
copy=$(dirname "$WINEPREFIX")/prefix-cp936-$$
trap 'WINEPREFIX=$copy wineserver -k 2>/dev/null || true; rm -rf "$copy"' EXIT
copy_prefix "$WINEPREFIX" "$copy"
[ -f "$copy/system.reg" ] || { echo "copying the prefix failed" >&2; exit 1; }
# The copy's own wineserver (started by wine, not persistent) ends with the
# program, and with it the copy's service processes.
rc=0
WINEPREFIX=$copy LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 wine "$prog" "$@" || rc=$?
WINEPREFIX=$copy wineserver -w || true
exit $rc
