#!/usr/bin/env bash
# Escape on a real X display (Xvfb, openbox) while another application is in front: the app
# only listens to the key, it never takes it away. A GTK window in front counts the Escape
# presses it receives: every press reaches it, and the app acts on each one as well.
source "$(dirname "$0")/app_common.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY

PEER_PID=
end_at_exit PEER_PID

start_desktop
LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
count_logged() { grep -c -- "$1" "$LOG" 2> /dev/null || true; }
h prefs set onboardingDone true > /dev/null
CORVANTIS_REPO=$R "$A" > "$T/app.out" 2>&1 &
APP_PID=$!
poll "no key listener: $(tail -c 2000 "$LOG" 2> /dev/null)" grep -q 'Right Ctrl tap installed' "$LOG"

NO_AT_BRIDGE=1 /usr/bin/python3 "$SRC/tests/peers/escape_counter_app.py" > "$T/peer.out" 2> "$T/peer.err" &
PEER_PID=$!
poll "the window in front never had the focus: $(cat "$T/peer.err")" grep -qx ready "$T/peer.out"

for press in 1 2 3 4 5; do
  xdotool key Escape
  poll "Escape $press did not reach the window in front: $(cat "$T/peer.out")" grep -qx "escape $press" "$T/peer.out"
  poll "the app did not act on Escape $press: $(tail -c 2000 "$LOG")" \
    test "$(count_logged 'Escape: dismiss voice')" -ge "$press"
done
[ "$(grep -c '^escape ' "$T/peer.out")" = 5 ] || fail "the window in front counted: $(cat "$T/peer.out")"
[ "$(count_logged 'Escape: dismiss voice')" = 5 ] || fail "the app acted on: $(grep Escape "$LOG")"

kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the app ended with $status: $(app_output "$T/app.out")"
echo "PASS"
