#!/usr/bin/env bash
# The time from a key typed into a text field to its character on the screen, in the real window on
# a private Xvfb: the workshop's note field once an exercise is started, and the interruption
# dialog's text area, on the demo dossier and on the synthetic dossier of 100 times the demo; and
# the same key into the text field of a bare WebKitGTK window of the same size (the floor). Each
# key is typed alone, once the screen is still. Ends with the rows of the table.
#   desktop_typing.sh [BUILD_DIR] [RUNS]      KEYS keys per field and launch (20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
keys=${KEYS:-20}
app="$build/apps/desktop/app/shell/orvanti_tessel"
bare="$build/bench/bare_webkit_window"
probe="$build/bench/screen_probe"
source "$root/bench/xvfb_session.sh"

# A blinking caret would change the field's pixels on its own.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# type_into FILE: types the keys into the field that has the focus, appending the milliseconds.
type_into() {
  "$probe" type-into x "$keys" >>"$1" || { echo "no text field took the keys ($1)" >&2; exit 1; }
}

# typing_once DOSSIER: one launch on a copy of the dossier; starts an exercise with the keyboard,
# types into the note field, then opens the interruption dialog and types into its text area.
typing_once() {
  launch_and_open "$1" >/dev/null
  sleep 2
  "$probe" key 4 >/dev/null || { echo "the exercises never showed" >&2; exit 1; }
  sleep 1
  # Key 4 puts the focus on the space's heading; then come the mission and the start button. The
  # workshop opens with the focus in its note field.
  xdotool key Tab Tab Return
  sleep 2
  type_into "$work/$1.note"
  # After the note field come the three signals, "Constater le résultat" and "Interrompre"; the
  # dialog opens with the focus in its text area.
  xdotool key Tab Tab Tab Tab Tab Return && sleep 1
  type_into "$work/$1.dialog"
  stop_program
}

# bare_once: one launch of the bare window, its field focused at load.
bare_once() {
  "$bare" --text-field >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --name '^Bare WebKitGTK$' windowfocus --sync >/dev/null 2>&1 || true
  sleep 2
  type_into "$work/bare"
  stop_program
}

# spread FILE: the count of keys, the middle half of their times and the slowest.
spread() {
  sort -n "$1" | awk '{v[NR] = $1} END {
    printf "%d keys, half of them from %s to %s ms, the slowest %s ms", NR, v[int(NR / 4) + 1], v[int(3 * NR / 4)], v[NR]
  }'
}

for _ in $(seq 1 "$runs"); do bare_once; done
floor=$(median <"$work/bare")
goal=$(awk -v f="$floor" 'BEGIN { printf "%.1f", 1.5 * f }')
echo "row | window | key typed into a text field of a bare WebKitGTK window | $floor | ms | - |" \
  "median of $runs launches, drawn on the CPU as the application is: $(spread "$work/bare")"
for dossier in ${DOSSIERS:-demo 100}; do
  "$build/bench/write_dossier" "$work/$dossier" "$dossier"
  for _ in $(seq 1 "$runs"); do typing_once "$dossier"; done
  label=$([ "$dossier" = demo ] && echo demo || echo "${dossier}x")
  for field in note dialog; do
    what=$([ "$field" = note ] && echo "the note field" || echo "the interruption dialog's text area")
    echo "row | window | key typed into $what to its character on screen, $label | $(median <"$work/$dossier.$field") | ms | $goal |" \
      "median of $runs launches: $(spread "$work/$dossier.$field"); goal 1.5 × the bare window's $floor ms"
  done
done
