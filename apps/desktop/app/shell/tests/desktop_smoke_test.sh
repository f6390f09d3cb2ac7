#!/usr/bin/env bash
# Desktop smoke test: the real window on a private Xvfb, driven by keys as the operator would.
#   desktop_smoke_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
app=$1 close_window=$2 artifacts=$3

source "$(dirname "$0")/desktop_test_lib.sh" smoke

# Without a display the window cannot start: status 101 and the launch message.
status=0
env -u DISPLAY "$app" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" -eq 101 ] || fail "without a display the exit status is $status, not 101"
grep -q "erreur au lancement de Orvanti Tessel" "$work/nodisplay.err" || fail "no launch message without a display"

start_xvfb

window_ids() { xdotool search --name '^Orvanti Tessel$' 2>/dev/null || true; }
has_windows() { [ "$(window_ids | wc -l)" -ge "$1" ]; }

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pids+=($!)
within 150 has_windows 1 || fail "no window « Orvanti Tessel »"
window=$(window_ids | head -n1)

geometry=$(xdotool getwindowgeometry "$window")
grep -q "Geometry: 1440x920" <<<"$geometry" || fail "window size: $geometry"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 1100 by 720" <<<"$hints" || fail "minimum size: $hints"
! grep -q "maximum size" <<<"$hints" || fail "the window has a maximum size: $hints"

# Start-up touches no file of the dossier's.
[ ! -e "$XDG_DATA_HOME/orvanti-tessel" ] || fail "start-up created the data folder"

# Return on the welcome button (which has the focus once the page is up) opens the demo dossier.
dossier="$XDG_DATA_HOME/orvanti-tessel/demo/dossier.sqlite"
organisation() { sqlite3 -readonly "$dossier" "SELECT name FROM organizations" 2>/dev/null; }
demo_seeded() { [ "$(organisation)" = "Atelier Corvel" ]; }
xdotool windowfocus --sync "$window"
opened="" deadline=$((SECONDS + 150))
while [ -z "$opened" ] && [ $SECONDS -lt $deadline ]; do
  xdotool key --clearmodifiers Return
  if within 2 demo_seeded; then opened=yes; fi
done
[ -n "$opened" ] || fail "Return did not open the demo dossier « Atelier Corvel »"

# The screen after opening, kept as an artefact of the run once the workspace is painted: a
# picture of many colours whose top bar is navy between the navigation and the dossier chip
# (the welcome screen is light there). A window that never paints fails here.
mkdir -p "$artifacts"
shot="$artifacts/desktop-smoke.png"
workspace_painted() {
  import -window "$window" "$shot" 2>/dev/null || return 1
  local r g b
  read -r r g b <<<"$(pixel_rgb "$shot" 1000 30)"
  [ "$(colour_count "$shot")" -gt 64 ] && [ "${r:-255}" -lt 48 ] && [ "${b:-0}" -gt 24 ]
}
within 90 workspace_painted || fail "the workspace never painted: $(colour_count "$shot") colours, top bar $(pixel_rgb "$shot" 1000 30)"

# A second launch is a second process with its own window, beside the first.
"$app" >"$work/second.out" 2>"$work/second.err" &
app_pids+=($!)
within 150 has_windows 2 || fail "the second launch opened no second window"
kill -0 "${app_pids[0]}" || fail "the first process ended when the second started"
second=$(window_ids | grep -vx "$window" | head -n1)

# Closing each window ends its process with status 0.
for pair in "$second:${app_pids[1]}" "$window:${app_pids[0]}"; do
  "$close_window" "${pair%%:*}"
  pid=${pair##*:}
  within 30 bash -c "! kill -0 $pid 2>/dev/null" || fail "process $pid still runs after its window was closed"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
done
app_pids=()
