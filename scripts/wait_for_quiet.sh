#!/usr/bin/env bash
# Waits until the 1-minute load average is under the core count, for at most WAIT_SECONDS (default
# 180), so that a benchmark does not start in the wake of the build; says so when it gives up.
set -euo pipefail
cores=$(nproc)
deadline=$((SECONDS + ${WAIT_SECONDS:-180}))
until awk -v cores="$cores" '{ exit !($1 < cores) }' /proc/loadavg; do
  if [ $SECONDS -ge $deadline ]; then
    echo "the load stayed at $(cut -d' ' -f1 /proc/loadavg) on $cores cores; measuring anyway" >&2
    exit 0
  fi
  sleep 2
done
