#!/usr/bin/env bash
# Desktop launch figures, side by side in one run on a private Xvfb: the time from launch until the
# welcome page shows, and the memory (PSS) of every process of the program, the web engine's
# included, for orvanti_tessel and for a bare WebKitGTK window loading a static page (the floor);
# then the memory of orvanti_tessel once it has opened the demo dossier and the synthetic dossier of
# 100 times the demo (each already on disk, the page reopening it). Ends with the rows of the
# performance table.
#   desktop_launch.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
app="$build/apps/desktop/app/shell/orvanti_tessel"
bare="$build/bench/bare_webkit_window"
probe="$build/bench/screen_probe"
page="$root/apps/desktop/src"
source "$root/bench/xvfb_session.sh"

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

# measure COMMAND...: one launch; prints "milliseconds kib".
measure() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # The welcome page is up once its navy column is painted (both programs show the same page).
  "$probe" welcome || { echo "no welcome page from $*" >&2; exit 1; }
  end=$(date +%s%N)
  sleep 2  # let the page settle before reading memory
  echo "$(((end - start) / 1000000)) $(pss_kib "$pid")"
  stop_program
}

# opened_kib DOSSIER: one launch of orvanti_tessel on a copy of the dossier, opened with the welcome
# button; prints the memory once the overview is drawn and the page has settled.
opened_kib() {
  launch_and_open "$1" >/dev/null
  sleep 3  # the web engine paints and collects after the first frame
  pss_kib "$pid"
  stop_program
}

: >"$work/app" && : >"$work/bare"
for _ in $(seq 1 "$runs"); do
  measure "$bare" "$page" >>"$work/bare"
  measure "$app" >>"$work/app"
done
for dossier in demo 100; do
  "$build/bench/write_dossier" "$work/$dossier" "$dossier"
  : >"$work/opened-$dossier"
  for _ in $(seq 1 "$runs"); do opened_kib "$dossier" >>"$work/opened-$dossier"; done
done

app_ms=$(cut -d' ' -f1 "$work/app" | median) app_kib=$(cut -d' ' -f2 "$work/app" | median)
bare_ms=$(cut -d' ' -f1 "$work/bare" | median) bare_kib=$(cut -d' ' -f2 "$work/bare" | median)
demo_kib=$(median <"$work/opened-demo") big_kib=$(median <"$work/opened-100")
mib_list() { sort -n "$1" | awk '{printf "%s%.1f", (NR > 1 ? " " : ""), $1 / 1024}'; }
demo_list=$(mib_list "$work/opened-demo") big_list=$(mib_list "$work/opened-100")
printf '%-26s %12s %12s\n' "median of $runs runs" "launch (ms)" "PSS (KiB)"
printf '%-26s %12s %12s\n' "bare WebKitGTK window" "$bare_ms" "$bare_kib"
printf '%-26s %12s %12s\n' "orvanti_tessel" "$app_ms" "$app_kib"
printf '%-26s %12s %12s\n' "  demo opened" "" "$demo_kib"
printf '%-26s %12s %12s\n' "  100x opened" "" "$big_kib"
awk -v a="$app_ms" -v b="$bare_ms" -v c="$app_kib" -v d="$bare_kib" -v e="$demo_kib" -v f="$big_kib" -v n="$runs" \
  -v dl="$demo_list" -v bl="$big_list" 'BEGIN {
  printf "%-26s %12.2f %12.2f\n", "ratio", a / b, c / d
  printf "row | window | launch until the welcome page is drawn | %d | ms | - | median of %d launches; bare WebKitGTK window %d ms\n", a, n, b
  printf "row | window | launch time / bare WebKitGTK window | %.3g | x | - | %d ms / %d ms\n", a / b, a, b
  printf "row | window | memory, PSS of every process of the window | %.1f | MiB | - | median of %d launches; bare WebKitGTK window %.1f MiB\n", c / 1024, n, d / 1024
  printf "row | window | memory / bare WebKitGTK window | %.3g | x | - | %.1f MiB / %.1f MiB\n", c / d, c / 1024, d / 1024
  printf "row | window | memory after opening, demo | %.1f | MiB | - | median of %d launches, 3 s after the overview is drawn: %s; welcome page %.1f MiB\n", e / 1024, n, dl, c / 1024
  printf "row | window | memory after opening, 100x | %.1f | MiB | - | median of %d launches, 3 s after the overview is drawn: %s; demo %.1f MiB\n", f / 1024, n, bl, e / 1024
  printf "row | window | memory after opening, 100x / demo | %.3g | x | - | %.1f MiB / %.1f MiB\n", f / e, f / 1024, e / 1024
}'
