#!/usr/bin/env bash
# Waits until the 1-minute load average is under a quarter of the core count (at least 1), for at
# most WAIT_SECONDS (default 240), so that a benchmark does not start in the wake of the build;
# says so when it gives up. The table marks any row measured above the core count.
set -euo pipefail
quiet=$(awk -v cores="$(nproc)" 'BEGIN { q = cores / 4; print (q < 1 ? 1 : q) }')
deadline=$((SECONDS + ${WAIT_SECONDS:-240}))
until awk -v quiet="$quiet" '{ exit !($1 < quiet) }' /proc/loadavg; do
  if [ $SECONDS -ge $deadline ]; then
    echo "the load stayed at $(cut -d' ' -f1 /proc/loadavg), above $quiet; measuring anyway" >&2
    exit 0
  fi
  sleep 2
done
