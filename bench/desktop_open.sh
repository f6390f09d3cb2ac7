#!/usr/bin/env bash
# The time from the welcome button to the overview drawn in the real window on a private Xvfb, on
# the demo dossier and on the synthetic dossier of 100 times the demo, each already on disk (the
# page then reopens it, as on every launch after the first). In the same launches, the time from a
# key press to the new space on the screen: entering each space once (drawn when first entered),
# then the floor, a key between two spaces already drawn, which measures what the web engine and
# the display take for any change of space. Ends with the rows of the table.
#   desktop_open.sh [BUILD_DIR] [RUNS]      DOSSIERS="demo" (or "100") measures one of the two
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
app="$build/apps/desktop/app/shell/orvanti_tessel"
probe="$build/bench/screen_probe"
source "$root/bench/xvfb_session.sh"

# The spaces in the order of their keys, and the two light spaces that the floor switches between
# (the first press, which leaves the overview, is not counted).
spaces=(overview assets deps exercises actions transmission)
floor_keys="3 5 3 5"

# key_once KEY FILE: presses KEY in the workspace and appends the milliseconds to FILE.
key_once() {
  "$probe" key "$1" >>"$2" || { echo "the space of key $1 never showed" >&2; exit 1; }
  sleep 1  # the web engine goes on painting the rest of the space after its first frame
}

# open_once DOSSIER: one launch on a copy of the dossier, opened, then every space entered.
open_once() {
  launch_and_open "$1" >>"$work/$1.open"
  sleep 2
  # The overview is shown: each other space is entered once, then the overview again.
  for key in 2 3 4 5 6 1; do key_once "$key" "$work/$1.enter-$key"; done
  key_once 5 /dev/null
  for key in $floor_keys; do key_once "$key" "$work/$1.floor"; done
  stop_program
}

values() { sort -n "$1" | tr '\n' ' '; }

for dossier in ${DOSSIERS:-demo 100}; do
  "$build/bench/write_dossier" "$work/$dossier" "$dossier"
  for _ in $(seq 1 "$runs"); do open_once "$dossier"; done
  label=$([ "$dossier" = demo ] && echo demo || echo "${dossier}x")
  floor=$(median <"$work/$dossier.floor")
  open_ms=$(median <"$work/$dossier.open")
  echo "row | window | floor: a key between two spaces already drawn, $label | $floor | ms | - |" \
    "median of $(wc -l <"$work/$dossier.floor") presses in the launches below: $(values "$work/$dossier.floor")"
  if [ "$dossier" = demo ]; then
    # On the demo the page's own work is small beside the floor: the goal is 250 ms, or 1.5 times
    # the floor of the same run when that is more.
    goal=$(awk -v f="$floor" 'BEGIN { g = 1.5 * f; printf "%.0f", (g > 250 ? g : 250) }')
    echo "row | window | welcome button to the overview drawn, $label | $open_ms | ms | $goal |" \
      "median of $runs launches: $(values "$work/$dossier.open"); goal 250 ms, or 1.5 × the floor of $floor ms"
  else
    echo "row | window | welcome button to the overview drawn, $label | $open_ms | ms | 600 |" \
      "median of $runs launches: $(values "$work/$dossier.open")"
    for i in "${!spaces[@]}"; do
      key=$((i + 1))
      first=$([ "$key" = 1 ] && echo "again, drawn at opening" || echo "for the first time")
      echo "row | window | entering ${spaces[$i]} (key $key, $first), $label | $(median <"$work/$dossier.enter-$key") | ms | 250 |" \
        "median of $runs launches: $(values "$work/$dossier.enter-$key"); floor $floor ms"
    done
  fi
done
