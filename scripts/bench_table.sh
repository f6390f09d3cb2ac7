#!/usr/bin/env bash
# Turns the `row |` lines of a `make bench` log into the performance table (Markdown) on standard
# output. A `load |` line gives the load average at the start of the program whose rows follow;
# a `failed |` line names a program that did not finish.
#   bench_table.sh BENCH_LOG
# Row: row | SECTION | MEASURE | FIGURE | UNIT (ms, µs, MiB or x) | GOAL (same unit) or - | MEASURED
set -euo pipefail
log=${1:?usage: bench_table.sh BENCH_LOG}

commit=$(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, on $(nproc) cores;" \
  "load average (1, 5, 15 min) at the end: $(cut -d' ' -f1-3 /proc/loadavg)." \
  "The Load column gives the 1-minute load average when the program that measured the row started;" \
  "a load above the core count is marked **busy**."
echo

awk -F' [|] ' -v cores="$(nproc)" '
function num(x) {
  if (x >= 100) return sprintf("%.0f", x)
  if (x >= 10) return sprintf("%.1f", x)
  if (x >= 1) return sprintf("%.2f", x)
  return sprintf("%.3g", x)
}
function amount(x, unit) { return unit == "x" ? num(x) "×" : num(x) " " unit }
BEGIN {
  split("json eval docs storage opening commands window", order, " ")
  title["json"] = "JSON record reader"
  title["eval"] = "Evaluation at scale"
  title["docs"] = "Overview, transmission pack and Velisse notes at scale"
  title["storage"] = "Snapshot load (`load_bundle`) against the raw SQLite floor"
  title["opening"] = "Opening sequence"
  title["commands"] = "Each command through the dispatcher"
  title["window"] = "The window"
  load = "?"
}
{ gsub(/\033\[[0-9;]*m/, "") }  # the console reporter colours its lines
/^load [|] / {
  load = $2; sub(/ .*/, "", load)
  if (load + 0 > cores) { load = load " **busy**"; busy = 1 }
  next
}
/^failed [|] / { failed = failed "\n- did not finish: " $2; next }
/^row [|] / {
  section = $2; figure = $4 + 0; unit = $5
  goal = "—"; ratio = "—"
  if ($6 != "-") {
    limit = $6 + 0
    goal = "≤ " $6 (unit == "x" ? "×" : " " unit)
    ratio = num(figure / limit) (figure <= limit ? " met" : " **not met**")
  }
  rows[section] = rows[section] sprintf("| %s | %s | %s | %s | %s | %s |\n", $3, amount(figure, unit), goal, ratio, $7, load)
  next
}
END {
  print "| Measure | Figure | Goal | Figure / goal | Measured (same run) | Load |"
  print "|---|---|---|---|---|---|"
  for (i = 1; i in order; ++i) {
    s = order[i]
    if (!(s in rows)) continue
    printf "| **%s** | | | | | |\n%s", title[s], rows[s]
  }
  if (busy) print "\n- rows marked **busy** were measured under a load above the " cores " cores: compare them with care"
  if (failed != "") print failed
}
' "$log"
