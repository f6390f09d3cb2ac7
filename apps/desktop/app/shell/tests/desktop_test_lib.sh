# Shared by the desktop tests, sourced with the test's name: a private work folder and home, the
# helpers `fail` and `within`, and `start_xvfb` for a private X server. The test appends the pid
# of every process it starts to `app_pids`; whatever still runs at exit is stopped.
#   source desktop_test_lib.sh NAME

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-$1-XXXXXX")
xvfb_pid="" app_pids=()
cleanup() {
  for pid in "${app_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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
