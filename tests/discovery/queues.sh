#!/usr/bin/env bash
# Two CUPS raw queues for the local-printer test, one with a Chinese name,
# made before the test program starts (Wine picks up new queues when a
# process starts), on the run's own scheduler (CUPS_SERVER). Nothing is
# printed; were anything, their device is /dev/null, no port anyone owns.
# Usage: queues.sh up|down <file>   ("up" writes the names, one a line, UTF-8)
set -euo pipefail
: "${CUPS_SERVER:?set by tests/fixtures/cups.sh}"
cmd=$1 file=$2
tag=posio_disc_$(echo "$file" | md5sum | cut -c1-8)
names=("${tag}_A" "${tag}_打印")
case $cmd in
up)
  : > "$file"
  for n in "${names[@]}"; do
    lpadmin -p "$n" -E -v file:///dev/null -m raw >/dev/null 2>&1
    echo "$n" >> "$file"
  done
  ;;
down)
  for n in "${names[@]}"; do lpadmin -x "$n" 2>/dev/null || true; done
  rm -f "$file"
  ;;
esac
