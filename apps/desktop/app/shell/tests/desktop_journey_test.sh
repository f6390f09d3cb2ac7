#!/usr/bin/env bash
# The first steps of the operator's journey in the real window on a private Xvfb, keys only:
# Return opens the demo dossier, then "1" to "6" enter the six spaces and "c" closes the Velisse
# dock. Every key must change the screen; one screenshot per space is kept as an artefact. Then an
# exercise is started, and with a French layout, after a press beside the page's text, a dead
# key's accent and AltGr characters go into the note, sent with Space on the signal button that
# Tab reached; the next note, typed at once, goes with a signal's key. The dossier must hold both.
#   desktop_journey_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR DISPATCH
set -euo pipefail
app=$1 close_window=$2 artifacts=$3/journey dispatch=$4

source "$(dirname "$0")/desktop_test_lib.sh" journey
mkdir -p "$artifacts"

start_xvfb

# A steady caret: then the screen changes only when the page does.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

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
      within 30 screen_steady || fail "the screen did not settle after « $key »"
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

# The participant signals of the exercise in progress, as the dossier holds them: "kind note" lines.
stored_signals() {
  printf '%s\n' '{"cmd":"demo_open","args":{}}' '{"cmd":"exercise_list","args":{}}' | "$dispatch" | tail -n1 \
    | python3 -c 'import json, sys
for entry in json.load(sys.stdin)["ok"]:
    if entry["run"]["state"] == "in_progress":
        for event in entry["events"]:
            if event["lane"] == "participant":
                print(event["payload"]["kind"], event["payload"]["note"])'
}
signals_are() { [ "$(stored_signals 2>/dev/null)" = "$1" ]; }

press_until_changed 4 "$artifacts/exercises.png"
xdotool key --clearmodifiers Tab Tab  # the mission list, then the start button
press_until_changed Return "$artifacts/workshop.png"
setxkbmap -display "$DISPLAY" fr
# A press in the workspace's margin, beside the text; the keys as a French keyboard sends them.
# The press takes the focus from the note field and gives it back; a dead key sent before the
# window hears of the return is lost. The return shows as the field's ring going.
shot "$work/before-press.png"
xdotool mousemove --window "$window" 12 600 click 1
within 30 changed_from "$work/before-press.png" || fail "the press beside the text changed nothing"
within 30 screen_steady || fail "the screen did not settle after the press"
xdotool key dead_circumflex e space EuroSign space at Tab space
within 30 signals_are "cannot_find_info ê € @" || fail "stored after the accents: $(stored_signals)"
xdotool key l a space c l eacute Tab a
within 30 signals_are $'cannot_find_info ê € @\nmust_ask_creator la clé' || fail "stored after the next note: $(stored_signals)"
shot "$artifacts/french-notes.png"

close_and_expect_clean_exit "$close_window"
