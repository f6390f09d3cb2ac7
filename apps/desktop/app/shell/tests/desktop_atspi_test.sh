#!/usr/bin/env bash
# What a screen reader gets from the real window: the window runs on a private Xvfb with
# accessibility on, in a D-Bus session of its own with its own accessibility bus, and
# desktop_atspi_checks.py reads it through AT-SPI as Orca would (the checks are listed there).
#   desktop_atspi_test.sh ORVANTI_TESSEL X_CLOSE_WINDOW ARTIFACT_DIR
set -euo pipefail
app=$1 close_window=$2 artifacts=$3/atspi

source "$(dirname "$0")/desktop_test_lib.sh" atspi
mkdir -p "$artifacts"
# The other desktop tests turn the toolkit's accessibility off; this one needs it.
unset NO_AT_BRIDGE GTK_A11Y

python=/usr/bin/python3  # Debian's, which has pyatspi
"$python" -c 'import pyatspi' 2>/dev/null || fail "no pyatspi for $python (python3-pyatspi)"

start_xvfb

# The session bus; asked for it, the bus starts the accessibility bus as a desktop session does
# (its processes are the session bus's children, stopped with it).
dbus-daemon --session --nofork --address="unix:path=$work/session-bus" 2>"$work/session-bus.err" &
service_pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
within 30 test -S "$work/session-bus" || fail "the session bus did not start"
a11y_bus_up() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }
within 30 a11y_bus_up || fail "the accessibility bus did not start"

start_app_window
within 150 welcome_shown || fail "the welcome screen never showed"

status=0
timeout 300 "$python" "$(dirname "$0")/desktop_atspi_checks.py" "$app_pid" "$artifacts" \
  >"$artifacts/heard.txt" 2>"$work/checks.err" || status=$?
cat "$artifacts/heard.txt"
[ "$status" -eq 0 ] || { cat "$work/checks.err" >&2; fail "the window does not give a screen reader what it needs"; }

close_and_expect_clean_exit "$close_window"
