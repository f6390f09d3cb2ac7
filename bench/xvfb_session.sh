# Sourced by the desktop scripts: a work folder, a private data home and a private Xvfb display,
# all removed on exit, and the process tree helpers. Sets $work and $DISPLAY; $pid is the
# program under measure, killed on exit if still running.
work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-desktop-bench-XXXXXX")
xvfb_pid="" pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true  # the web engine's helpers may still be exiting
}
trap cleanup EXIT
trap "exit 1" TERM INT

export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
export NO_AT_BRIDGE=1 GTK_A11Y=none
mkdir -p "$XDG_DATA_HOME" "$HOME"
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 150); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=":$(head -n1 "$work/display")"

# stop_program: ends the program under measure and forgets its data.
stop_program() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  rm -rf "$XDG_DATA_HOME/orvanti-tessel"
}

# launch_and_open DOSSIER: starts the program on a copy of the dossier written in $work/DOSSIER and
# presses the welcome button; prints the milliseconds from the press to the overview drawn.
launch_and_open() {
  mkdir -p "$XDG_DATA_HOME"
  cp -r "$work/$1/orvanti-tessel" "$XDG_DATA_HOME/"
  "$app" >/dev/null 2>&1 &
  pid=$!
  "$probe" welcome || { echo "no welcome page" >&2; exit 1; }
  sleep 2  # the page asks for the dossier's status at start; let it answer and settle
  xdotool search --name '^Orvanti Tessel$' windowfocus --sync >/dev/null 2>&1 || true
  "$probe" open-demo || { echo "the overview of $1 never showed" >&2; exit 1; }
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
