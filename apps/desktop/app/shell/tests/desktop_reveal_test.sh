#!/usr/bin/env bash
# "Révéler le niveau suivant" in the real window on a private Xvfb, at the opening size with the
# graph's panel in the middle of the screen: each level revealed leaves the workspace where it is
# (the new level is already in view there) and the mission's navy box at the left of the drawing.
# At the last level that box stays whole, its name on two lines, with the dock open or closed, at
# 1440 × 920, 1920 × 1080 and 1680 × 1050. The box is found by its pixels; one screenshot per step
# is kept.
#   desktop_reveal_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
app=$1 close_window=$2 artifacts=$3/reveal

source "$(dirname "$0")/desktop_test_lib.sh" reveal
mkdir -p "$artifacts"

start_xvfb

start_app_window

# Waits until the screen stands still (smooth scrolling over), keeping it as $1.
settled() {
  within 60 screen_steady && cp "$work/steady.png" "$1"
}

# The runs of the mission box's ink (#16243a) along one line of pixels dumped by ImageMagick, as
# "start length" from the line's first pixel; runs shorter than $1 are left out.
navy_runs() {
  awk -v least="$1" -F'[,:() ]+' '
    NR > 1 {
      at = NR - 2
      navy = ($3 >= 18 && $3 <= 26 && $4 >= 32 && $4 <= 40 && $5 >= 54 && $5 <= 62)
      if (navy && start < 0) start = at
      if (!navy && start >= 0) { if (at - start >= least) print start, at - start; start = -1 }
    }
    BEGIN { start = -1 }
    END { if (start >= 0 && NR - 1 - start >= least) print start, NR - 1 - start }'
}
# The mission's box in a screenshot, as "top left width height": the first navy run at least
# 30 px high down the column x = 91, then the navy run across that column 6 px below the box's
# top. The column is 3 px inside the drawing's left margin, so in the box's left padding, clear of
# its texts, whatever the drawing's scale and scrolling. Nothing when there is none.
mission_box() {
  local top height left width run
  run=$(convert "$1" -crop 1x856+91+64 -depth 8 txt:- 2>/dev/null | navy_runs 30 | head -n1)
  [ -n "$run" ] || return 1
  top=$((64 + ${run%% *})) height=${run##* }
  while read -r left width; do
    if [ "$left" -le 91 ] && [ $((left + width)) -gt 91 ]; then
      echo "$top $left $width $height"
      return 0
    fi
  done < <(convert "$1" -crop 1440x1+0+$((top + 6)) -depth 8 txt:- 2>/dev/null | navy_runs 1)
  return 1
}
# The number of pixels of the keyboard ring's gold (#b8860b) in the rectangle W H X Y of $1.
gold_pixels() {
  convert "$1" -crop "${2}x${3}+${4}+${5}" +repage -fuzz 6% -fill black -opaque '#b8860b' \
    -fill white +opaque black -negate -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0
}

within 150 welcome_shown || fail "the welcome screen never showed"
# Return is pressed once, when the welcome button holds the focus (its keyboard ring shows under
# the three steps): a second press would start a second opening.
ring_on_welcome() { shot "$work/welcome.png" && [ "$(gold_pixels "$work/welcome.png" 1010 130 430 620)" -gt 200 ]; }
within 150 ring_on_welcome || fail "the welcome button never took the focus"
xdotool key --clearmodifiers Return
within 150 demo_seeded || fail "Return did not open the demo dossier"
settled "$work/opened.png" || fail "the opening never settled"

# "3" enters the dependencies space, whose drawing shows the mission's box at the left.
deps_shown() { shot "$work/deps.png" && mission_box "$work/deps.png" >/dev/null; }
# A key pressed while the opening still loads is followed by the overview that ends it: the space
# counts as entered once the screen has settled on it.
entered="" deadline=$((SECONDS + 120))
while [ -z "$entered" ] && [ $SECONDS -lt $deadline ]; do
  xdotool key --clearmodifiers 3
  if within 5 deps_shown && settled "$artifacts/0-level-2.png" && mission_box "$artifacts/0-level-2.png" >/dev/null; then
    entered=yes
  fi
done
[ -n "$entered" ] || fail "« 3 » did not show the mission's box in the dependencies space"
box=$(mission_box "$artifacts/0-level-2.png") || fail "no mission box"
read -r top0 _ width0 _ <<<"$box"
[ "$width0" -ge 170 ] || fail "the mission's box is cut before any reveal: $width0 px wide"

# Tab from the space's heading to the reveal button, in the panel's head above the drawing: the
# keyboard ring shows there. Done before scrolling, since focusing the toolbar above it scrolls.
ring_on_reveal() {
  shot "$work/ring.png" && [ "$(gold_pixels "$work/ring.png" 1000 110 0 $((top0 - 120)))" -gt 40 ]
}
tabs=0
until ring_on_reveal; do
  [ $tabs -lt 12 ] || fail "no keyboard ring on « Révéler le niveau suivant » after $tabs Tab"
  xdotool key --clearmodifiers Tab
  tabs=$((tabs + 1))
  within 3 ring_on_reveal || true
done

# Wheel steps over the workspace, one at a time, bring the panel to the middle of the screen: two
# do, and on a loaded machine a step can be lost, so another goes until the panel has moved.
mission_top() { shot "$work/s.png" && mission_box "$work/s.png" | cut -d' ' -f1; }
moved_up_from() { local now; now=$(mission_top) && [ -n "$now" ] && [ "$now" -lt "$1" ]; }
steps=0
until moved_up_from $((top0 - 100)); do
  [ $steps -lt 6 ] || { cp "$work/s.png" "$artifacts/wheel-failed.png" 2>/dev/null; fail "the wheel did not scroll the workspace"; }
  before=$(mission_top) || before=$top0
  xdotool mousemove --window "$window" 500 300 click 5
  steps=$((steps + 1))
  within 20 moved_up_from "${before:-$top0}" || true
done
xdotool mousemove --window "$window" 1300 900
settled "$artifacts/1-scrolled.png" || fail "the workspace never settled after the wheel"
box=$(mission_box "$artifacts/1-scrolled.png") || fail "no mission box once scrolled"
read -r top1 left1 _ <<<"$box"
[ "$top1" -gt 200 ] && [ "$top1" -lt 700 ] || fail "the panel is not mid-screen: mission box at y $top1"

# The mission's box of the last level, in the picture $2, is whole and shows two lines: at least
# 85% of its size (the smallest the drawing is shown at), no further left than that scale puts
# it, and taller than a box of one line (54 px). $1 says where, for the failure.
whole_mission_box() {
  local box top left width height
  box=$(mission_box "$2") || fail "$1: no mission box in view"
  read -r top left width height <<<"$box"
  [ "$left" -ge $((left1 - 5)) ] && [ "$width" -ge 146 ] \
    || fail "$1: the mission's box is cut (x $left, $width px wide; was x $left1)"
  [ "$height" -ge 58 ] || fail "$1: the mission's box is $height px high, its name on one line"
  echo "$top"
}

# The demo's mission has levels 0 to 4, levels 0 to 2 shown first. At this size the drawing of
# level 3 fits its area; that of level 4 is a little wider, so it is shown smaller, whole, and the
# mission's box rises by what that scale takes from the drawing's top margin (under 5 px).
previous="$artifacts/1-scrolled.png"
for level in 3 4; do
  xdotool key --clearmodifiers space
  within 30 changed_from "$previous" || fail "space on the reveal button did not show level $level"
  previous="$artifacts/$((level - 1))-level-$level.png"
  settled "$previous" || fail "the screen never settled after revealing level $level"
  if [ "$level" -eq 3 ]; then
    box=$(mission_box "$previous") || fail "level 3: no mission box in view"
    read -r top left width _ <<<"$box"
    [ "$left" -ge $((left1 - 2)) ] && [ "$left" -le $((left1 + 2)) ] && [ "$width" -ge 170 ] \
      || fail "level 3: the mission's box is cut (x $left, $width px wide; was x $left1)"
    slack=2
  else
    top=$(whole_mission_box "level 4" "$previous")
    slack=5
  fi
  [ $((top - top1)) -le 2 ] && [ $((top1 - top)) -le $slack ] \
    || fail "level $level: the panel moved by $((top - top1)) px (mission box at y $top, was $top1)"
done

# The dock closed (« c » from the new level's box, where the focus went), then a wider window,
# the dock open again, and a window where the twin table goes under the graph: the mission's box
# stays whole at the last level.
step=4
for change in "key c" "size 1920 1080" "key c" "size 1680 1050"; do
  read -r how a b <<<"$change"
  if [ "$how" = key ]; then
    xdotool key --clearmodifiers "$a"
  else
    xdotool windowsize --sync "$window" "$a" "$b"
  fi
  within 30 changed_from "$previous" || fail "« $change » changed nothing on the screen"
  previous="$artifacts/$step-${change// /-}.png"
  settled "$previous" || fail "the screen never settled after « $change »"
  whole_mission_box "after « $change »" "$previous" >/dev/null
  step=$((step + 1))
done

close_and_expect_clean_exit "$close_window"
