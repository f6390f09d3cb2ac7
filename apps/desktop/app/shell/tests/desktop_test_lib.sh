# Shared by the desktop tests, sourced with the test's name: a private work folder and home, the
# helpers `fail` and `within`, and `start_xvfb` for a private X server. The test appends the pid
# of every process it starts to `app_pids` (or to `service_pids` for those that run to its end);
# whatever still runs at exit is stopped, with the processes that it started.
#   source desktop_test_lib.sh NAME

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-$1-XXXXXX")
xvfb_pid="" app_pids=() service_pids=()
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
cleanup() {
  local pid started=()
  for pid in "${app_pids[@]}" "${service_pids[@]}"; do started+=($(descendants "$pid") "$pid"); done
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true  # the web engine's helpers may still be exiting
}
trap cleanup EXIT
trap "exit 1" TERM INT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do [ -s "$f" ] && { echo "== $f" >&2; tail -20 "$f" >&2; }; done
  exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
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
mkdir -p "$XDG_DATA_HOME" "$HOME"
unset WAYLAND_DISPLAY

# A private X server on a display number nobody uses.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  within 30 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# The number of distinct colours in a picture: a window that never painted shows one or two.
colour_count() { identify -format '%k' "$1" 2>/dev/null || echo 0; }

# The red, green and blue values (0-255) of one pixel of a picture, as three words.
pixel_rgb() {
  identify -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" "$1" 2>/dev/null
}

# Starts the application ($app) and waits for its window: sets $app_pid and $window, focused.
start_app_window() {
  "$app" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  app_pids+=("$app_pid")
  within 150 has_app_window || fail "no window « Orvanti Tessel »"
  window=$(app_window_id)
  xdotool windowfocus --sync "$window"
}
app_window_id() { xdotool search --name '^Orvanti Tessel$' 2>/dev/null | head -n1; }
has_app_window() { [ -n "$(app_window_id)" ]; }

# A screenshot of the window; whether the window now differs from the picture $1.
shot() { import -window "$window" "$1" 2>/dev/null; }
changed_from() {
  shot "$work/now.png" || return 1
  [ "$(compare -metric AE "$1" "$work/now.png" null: 2>&1 || true)" != "0" ]
}
# Whether two screenshots taken one after the other are the same.
screen_steady() {
  shot "$work/steady.png" || return 1
  ! changed_from "$work/steady.png"
}

# The demo dossier is on disk; the welcome screen is up once its navy column is painted.
demo_seeded() {
  [ "$(sqlite3 -readonly "$XDG_DATA_HOME/orvanti-tessel/demo/dossier.sqlite" "SELECT name FROM organizations" 2>/dev/null)" = "Atelier Corvel" ]
}
welcome_shown() {
  local hex
  hex=$(import -window "$window" -crop 1x1+60+450 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)
  [ -n "$hex" ] && [ $((16#${hex:1:2})) -lt 48 ] && [ $((16#${hex:5:2})) -gt 24 ]
}

# Closes the window with the X_CLOSE_WINDOW helper $1; the process must then end with status 0.
close_and_expect_clean_exit() {
  "$1" "$window"
  within 30 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the process still runs after its window was closed"
  local status=0
  wait "$app_pid" || status=$?
  app_pids=()
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
}
