#!/usr/bin/env bash
# Two CUPS raw queues for the local-printer test, one with a Chinese name,
# made before the test program starts (Wine picks up new queues when a
# process starts). Their device is the discard port; nothing is printed.
# Usage: queues.sh up|down <file>   ("up" writes the names, one a line, UTF-8)
set -euo pipefail
cmd=$1 file=$2
tag=posio_disc_$(echo "$file" | md5sum | cut -c1-8)
names=("${tag}_A" "${tag}_打印")
case $cmd in
up)
  : > "$file"
  for n in "${names[@]}"; do
    lpadmin -p "$n" -E -v socket://127.0.0.1:9 -m raw >/dev/null 2>&1
    echo "$n" >> "$file"
  done
  ;;
down)
  for n in "${names[@]}"; do lpadmin -x "$n" 2>/dev/null || true; done
  rm -f "$file"
  ;;
esac
