#!/usr/bin/env bash
# The time from the welcome button to the overview drawn in the real window on a private Xvfb, on
# the demo dossier and on the synthetic dossier of 100 times the demo, each already on disk (the
# page then reopens it, as on every launch after the first). Ends with the rows of the table.
#   desktop_open.sh [BUILD_DIR] [RUNS]      DOSSIERS="demo" (or "100") measures one of the two
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
app="$build/apps/desktop/app/shell/orvanti_tessel"
probe="$build/bench/screen_probe"
source "$root/bench/xvfb_session.sh"

# open_once DOSSIER_HOME: one launch on a copy of the dossier; prints the milliseconds.
open_once() {
  mkdir -p "$XDG_DATA_HOME"
  cp -r "$1/orvanti-tessel" "$XDG_DATA_HOME/"
  "$app" >/dev/null 2>&1 &
  pid=$!
  "$probe" welcome || { echo "no welcome page" >&2; exit 1; }
  sleep 2  # the page asks for the dossier's status at start; let it answer and settle
  xdotool search --name '^Orvanti Tessel$' windowfocus --sync >/dev/null 2>&1 || true
  "$probe" open-demo || { echo "the overview never showed" >&2; exit 1; }
  stop_program
}

for dossier in ${DOSSIERS:-demo 100}; do
  "$build/bench/write_dossier" "$work/$dossier" "$dossier"
  : >"$work/$dossier.ms"
  for _ in $(seq 1 "$runs"); do open_once "$work/$dossier" >>"$work/$dossier.ms"; done
  label=$([ "$dossier" = demo ] && echo demo || echo "${dossier}x")
  echo "row | window | welcome button to the overview drawn, $label | $(median <"$work/$dossier.ms") | ms | - |" \
    "median of $runs launches: $(sort -n "$work/$dossier.ms" | tr '\n' ' ')"
done
