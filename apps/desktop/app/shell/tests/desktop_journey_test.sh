#!/usr/bin/env bash
# The first steps of the operator's journey in the real window on a private Xvfb, keys only:
# Return opens the demo dossier, then "1" to "6" enter the six spaces and "c" closes the Velisse
# dock. Every key must change the screen; one screenshot per space is kept as an artefact.
#   desktop_journey_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
app=$1 close_window=$2 artifacts=$3/journey

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-journey-XXXXXX")
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true  # the web engine's helpers may still be exiting
}
trap cleanup EXIT
trap "exit 1" TERM INT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.err" ] && tail -20 "$work/app.err" >&2
  exit 1
}
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
export NO_AT_BRIDGE=1 GTK_A11Y=none MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$XDG_DATA_HOME" "$HOME" "$artifacts"
unset WAYLAND_DISPLAY

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
within 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window_id() { xdotool search --name '^Orvanti Tessel$' 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_id)" ]; }
within 150 has_window || fail "no window « Orvanti Tessel »"
window=$(window_id)
xdotool windowfocus --sync "$window"

shot() { import -window "$window" "$1" 2>/dev/null; }
# Whether the window now differs from the picture $1 (the page answered the last key).
changed_from() {
  shot "$work/now.png" || return 1
  [ "$(compare -metric AE "$1" "$work/now.png" null: 2>&1 || true)" != "0" ]
}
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

dossier="$XDG_DATA_HOME/orvanti-tessel/demo/dossier.sqlite"
demo_seeded() { [ "$(sqlite3 -readonly "$dossier" "SELECT name FROM organizations" 2>/dev/null)" = "Atelier Corvel" ]; }
# The welcome screen is up once its navy column is painted.
welcome_shown() {
  local hex
  hex=$(import -window "$window" -crop 1x1+60+450 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)
  [ -n "$hex" ] && [ $((16#${hex:1:2})) -lt 48 ] && [ $((16#${hex:5:2})) -gt 24 ]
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

"$close_window" "$window"
within 30 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the process still runs after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
