#!/usr/bin/env bash
# The right-key gestures as the probe hears them: a simulated user's script on virtual time,
# real keys on an X display of the test's own (Xvfb, xdotool), and a display that appears
# only after the listener was first refused.
source "$(dirname "$0")/app_common.sh"

LATE_XVFB_PID=
LATE_PROBE_PID=
LIVE_PROBE_PID=
GRAB_PROBE_PID=
GRABBER_PID=
end_at_exit LIVE_PROBE_PID LATE_PROBE_PID GRAB_PROBE_PID GRABBER_PID LATE_XVFB_PID
unset ORVANEL_DESKTOP ORVANEL_DESKTOP_LOG WAYLAND_DISPLAY

logged() { grep -qF -- "$2" "$1" 2> /dev/null; }
count_logged() { grep -cF -- "$2" "$1" 2> /dev/null || true; }
# await PID SECONDS: the process's exit status, failing when it runs longer.
await() {
  poll_until "$2" is_dead "$1" || fail "process $1 ran too long"
  wait "$1"
}

# No listener, then one: the display has no server at first. Started before the live keys
# below, so both checks run side by side.
M=
for n in $(seq 170 230); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then M=$n; break; fi
done
[ -n "$M" ] || fail "no free display number"
DISPLAY=:$M "$P" --app-log "$T/late.log" gestures --listen 8 > "$T/late.out" &
LATE_PROBE_PID=$!
poll "the listener was not refused: $(cat "$T/late.log" 2> /dev/null)" \
  logged "$T/late.log" "Right Ctrl tap unavailable: the display :$M cannot be opened or lacks XInput 2.2"
sleep 1.5
Xvfb ":$M" -screen 0 1280x800x24 -nolisten tcp 2> "$T/late-xvfb.err" &
LATE_XVFB_PID=$!

# Real keys on a display of our own. 105 and 108 are RCTL and RALT in Xvfb's keymap.
start_display
LIVE=$XVFB_DISPLAY
DISPLAY=$LIVE env -u DBUS_SESSION_BUS_ADDRESS "$P" --app-log "$T/live.log" gestures --listen 8 > "$T/live.out" &
LIVE_PROBE_PID=$!
poll "the listener was not installed: $(cat "$T/live.log" 2> /dev/null)" logged "$T/live.log" "Right Ctrl tap installed"
export DISPLAY=$LIVE
xdotool keydown 105 keyup 105
sleep 0.8
xdotool keydown 105 keyup 105 sleep 0.15 keydown 105 keyup 105
sleep 0.8
xdotool key 108
sleep 0.8
xdotool keydown 105 keyup 105 keydown 105 keyup 105
# The simulated user, on virtual time, while the live probe still listens.
cat > "$T/g.json" << 'SCENE'
{"displays": [{"bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}}],
 "timeline": [
  {"at_ms": 1000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 1100, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 3000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 3100, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 3300, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 3400, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 5000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 5400, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 7000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 7100, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 7150, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 7200, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 9000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 9100, "effects": [{"user": {"button_down": "left", "x": 100, "y": 100}}]},
  {"at_ms": 9150, "effects": [{"user": {"move": {"x": 101, "y": 101}}}]},
  {"at_ms": 9200, "effects": [{"user": {"move": {"x": 104, "y": 100}}}]},
  {"at_ms": 9250, "effects": [{"user": {"move": {"x": 104.5, "y": 100}}}]},
  {"at_ms": 9300, "effects": [{"user": {"button_up": "left", "x": 104.5, "y": 100}}]},
  {"at_ms": 9400, "effects": [{"user": {"key_up": "right_cmd"}}]},
  {"at_ms": 11000, "effects": [{"user": {"key_down": "right_option"}}]},
  {"at_ms": 11100, "effects": [{"user": {"key_up": "right_option"}}]},
  {"at_ms": 13000, "effects": [{"user": {"key_down": "right_cmd"}}]},
  {"at_ms": 13050, "effects": [{"user": {"key_down": "shift"}}]},
  {"at_ms": 13100, "effects": [{"user": {"key_up": "shift"}}]},
  {"at_ms": 13150, "effects": [{"user": {"key_up": "right_cmd"}}]}
 ]}
SCENE
ORVANEL_DESKTOP=sim:$T/g.json timeout 20 "$P" --app-log "$T/sim.log" gestures --listen 14 > "$T/sim.out" ||
  fail "the simulated run failed: $(cat "$T/sim.out")"
cat > "$T/sim.expected" << 'LINES'
{"event":"tap","t":1.1}
{"event":"tap","t":3.1}
{"event":"undo_tap","t":3.4}
{"event":"double_tap","t":3.4}
{"event":"tap","t":7.1}
{"event":"draw_start","t":9.2}
{"event":"draw","points":[[100,100],[104,100]],"t":9.2}
{"event":"draw","points":[[100,100],[104,100]],"t":9.25}
{"event":"draw_end","points":[[100,100],[104,100]],"t":9.3}
{"event":"teach_tap","t":11.1}
LINES
diff <(jq -cS . "$T/sim.expected") <(jq -cS . "$T/sim.out") > "$T/sim.diff" || fail "simulated gestures: $(cat "$T/sim.diff")"
for line in "accessibility trusted true" "Right Ctrl tap installed"; do
  logged "$T/sim.log" "$line" || fail "simulated log lacks $line: $(cat "$T/sim.log")"
done
[ "$(count_logged "$T/sim.log" "Right Ctrl duplicate press ignored")" = 1 ] || fail "simulated bounce: $(cat "$T/sim.log")"
await "$LIVE_PROBE_PID" 15 || fail "the live probe failed"
LIVE_PROBE_PID=
[ "$(jq -r .event "$T/live.out" | paste -sd' ')" = "tap tap undo_tap double_tap teach_tap tap" ] ||
  fail "live gestures: $(cat "$T/live.out")"
logged "$T/live.log" "accessibility trusted false" || fail "live trust line: $(cat "$T/live.log")"
[ "$(count_logged "$T/live.log" "Right Ctrl duplicate press ignored")" = 1 ] || fail "live bounce: $(cat "$T/live.log")"

# A modifier released while another program holds the keyboard, as a window manager does
# while it runs a binding such as Alt+F4: the listener still hears the release, so the next
# tap of right Control counts. 64 is LALT in Xvfb's keymap.
DISPLAY=$LIVE env -u DBUS_SESSION_BUS_ADDRESS "$P" --app-log "$T/grab.log" gestures --listen 15 > "$T/grab.out" &
GRAB_PROBE_PID=$!
poll "the listener was not installed: $(cat "$T/grab.log" 2> /dev/null)" logged "$T/grab.log" "Right Ctrl tap installed"
mkfifo "$T/grab.in"
DISPLAY=$LIVE NO_AT_BRIDGE=1 env -u DBUS_SESSION_BUS_ADDRESS /usr/bin/python3 "$SRC/tests/peers/keyboard_grabber.py" \
  < "$T/grab.in" > "$T/grabber.out" 2>&1 &
GRABBER_PID=$!
exec 4> "$T/grab.in"
xdotool keydown 64
poll "the keyboard was not grabbed: $(cat "$T/grabber.out")" logged "$T/grabber.out" grabbed
xdotool keyup 64
echo release >&4
poll "the keyboard was not released: $(cat "$T/grabber.out")" logged "$T/grabber.out" released
exec 4>&-
await "$GRABBER_PID" 10 || fail "the grabber failed: $(cat "$T/grabber.out")"
GRABBER_PID=
xdotool keydown 105 keyup 105
await "$GRAB_PROBE_PID" 25 || fail "the probe after the grab failed"
GRAB_PROBE_PID=
[ "$(jq -r .event "$T/grab.out" | paste -sd' ')" = "tap" ] || fail "a tap after a grab: $(cat "$T/grab.out")"

await "$LATE_PROBE_PID" 15 || fail "the late probe failed"
LATE_PROBE_PID=
# Installed once the display answered, said once, and no permission spoken of: none exists here.
[ "$(count_logged "$T/late.log" "Right Ctrl tap installed")" = 1 ] || fail "no late install: $(cat "$T/late.log")"
! logged "$T/late.log" "permission" || fail "a permission in the log: $(cat "$T/late.log")"
# Without any display the log says so.
env -u DISPLAY "$P" --app-log "$T/none.log" gestures --listen 1 > /dev/null
logged "$T/none.log" "Right Ctrl tap unavailable: no display: DISPLAY is not set" || fail "no display: $(cat "$T/none.log")"

echo "gestures: ok"
