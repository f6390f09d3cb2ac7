#!/usr/bin/env bash
# Desktop launch figures, side by side in one run on a private Xvfb: the time from launch until the
# welcome page shows, and the memory (PSS) of every process of the program, the web engine's
# included, for orvanti_tessel and for a bare WebKitGTK window loading a static page (the floor).
#   desktop_launch.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
app="$build/apps/desktop/app/shell/orvanti_tessel"
bare="$build/bench/bare_webkit_window"
page="$root/apps/desktop/src"

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-launch-XXXXXX")
xvfb_pid="" pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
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

tree_pids() {
  echo "$1"
  local child
  for child in $(pgrep -P "$1" || true); do tree_pids "$child"; done
}

pss_kib() {
  local total=0 p kib
  for p in $(tree_pids "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

# measure NAME COMMAND...: one launch; prints "milliseconds kib".
measure() {
  shift
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # The welcome page is up once its navy column is painted (both programs show the same page).
  "$build/bench/wait_for_welcome" || { echo "no welcome page from $*" >&2; exit 1; }
  end=$(date +%s%N)
  sleep 2  # let the page settle before reading memory
  echo "$(((end - start) / 1000000)) $(pss_kib "$pid")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  rm -rf "$XDG_DATA_HOME/orvanti-tessel"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$work/app" && : >"$work/bare"
for _ in $(seq 1 "$runs"); do
  measure bare "$bare" "$page" >>"$work/bare"
  measure app "$app" >>"$work/app"
done

app_ms=$(cut -d' ' -f1 "$work/app" | median) app_kib=$(cut -d' ' -f2 "$work/app" | median)
bare_ms=$(cut -d' ' -f1 "$work/bare" | median) bare_kib=$(cut -d' ' -f2 "$work/bare" | median)
printf '%-22s %12s %12s\n' "median of $runs runs" "launch (ms)" "PSS (KiB)"
printf '%-22s %12s %12s\n' "bare WebKitGTK window" "$bare_ms" "$bare_kib"
printf '%-22s %12s %12s\n' "orvanti_tessel" "$app_ms" "$app_kib"
awk -v a="$app_ms" -v b="$bare_ms" -v c="$app_kib" -v d="$bare_kib" \
  'BEGIN {printf "%-22s %12.2f %12.2f   (goal: at most 1.15)\n", "ratio", a / b, c / d}'
