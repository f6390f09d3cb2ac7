#!/usr/bin/env bash
# The first steps of the operator's journey in the real window on a private Xvfb, keys only:
# Return opens the demo dossier, then "1" to "6" enter the six spaces and "c" closes the Velisse
# dock. Every key must change the screen; one screenshot per space is kept as an artefact.
#   desktop_journey_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
app=$1 close_window=$2 artifacts=$3/journey

source "$(dirname "$0")/desktop_test_lib.sh" journey
mkdir -p "$artifacts"

start_xvfb

start_app_window

# Presses a key until the screen changes from what it showed before; keeps the new screen as $2.
press_until_changed() {
  local key=$1 out=$2 deadline=$((SECONDS + 120))
  shot "$work/before.png" || fail "no screenshot"
  while [ $SECONDS -lt $deadline ]; do
    # Focus again each time: on a loaded machine the first focus can land before the web view maps.
    xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$key"
    if within 3 changed_from "$work/before.png"; then
      sleep 1  # let the drawing finish before keeping the picture
      shot "$out"
      return 0
    fi
  done
  fail "« $key » changed nothing on the screen"
}

within 150 welcome_shown || fail "the welcome screen never showed"
press_until_changed Return "$artifacts/0-open.png"
within 60 demo_seeded || fail "the demo dossier was not opened"

# The overview is shown after opening; each digit goes to another space, and back to "1".
spaces=(overview assets deps exercises actions transmission)
for i in 2 3 4 5 6 1; do
  press_until_changed "$i" "$artifacts/$i-${spaces[$((i - 1))]}.png"
done
press_until_changed c "$artifacts/dock-closed.png"

close_and_expect_clean_exit "$close_window"
