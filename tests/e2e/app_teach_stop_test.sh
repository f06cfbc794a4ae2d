#!/usr/bin/env bash
# Ending a demonstration with a speech key on a real X display (Xvfb, openbox), under a busy
# loop on every core: Right Alt starts teaching, Right Alt a few seconds later ends it, the
# recording stops (its video thread and writer queue call the desktop meanwhile), Right Ctrl
# then starts listening and SIGTERM ends the app within a bound. One round also draws a
# pointing stroke just before the end, so that the desktop is busy with its capture.
#
#   ORVANEL_TEACH_STOP_ROUNDS=N   loaded rounds before the one with the stroke (default 1)
source "$(dirname "$0")/app_common.sh"
source "$(dirname "$0")/cpu_load.sh"
source "$(dirname "$0")/keyed_app.sh"
hosts_web_views
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY


keyed_app_setup

# The gestures' keys in Xvfb's keymap.
RIGHT_CTRL=105
RIGHT_ALT=108
tap() { xdotool keydown "$1" keyup "$1"; }
# A pointing stroke: Right Ctrl held while the left button drags across the display.
stroke() {
  xdotool keydown $RIGHT_CTRL mousemove 200 200 mousedown 1 mousemove 260 230 mousemove 340 280 \
    mousemove 420 300 mouseup 1 keyup $RIGHT_CTRL
}

# round LABEL [stroke]: one run of the app through a demonstration and its end, under load.
round() {
  local label=$1 with_stroke=${2:-}
  # A desktop session of the round's own.
  start_desktop
  start_keyed_app
  poll "$label: no key listener: $(lines | tail -20)" logged 'tap installed'
  start_cpu_load 120
  tap $RIGHT_ALT
  poll "$label: Right Alt did not start teaching: $(lines | tail -20)" logged 'teach started: '
  # The demonstration: a few seconds, as a user shows a short task.
  sleep 3
  [ -z "$with_stroke" ] || stroke
  tap $RIGHT_ALT
  poll "$label: the demonstration did not end: $(lines | tail -20)" logged 'teach stopped: '
  # The keys still work: Right Ctrl starts listening (a first tap pauses it when the end of
  # the demonstration left the conversation listening).
  tap $RIGHT_CTRL
  poll "$label: Right Ctrl did nothing: $(lines | tail -20)" logged 'toggle from right'
  if ! logged 'toggle from right .* (paused=true)'; then
    tap $RIGHT_CTRL
    poll "$label: Right Ctrl did not start listening: $(lines | tail -20)" logged 'toggle from right .* (paused=true)'
  fi
  local began=$SECONDS status=0
  kill -TERM "$APP_PID"
  wait "$APP_PID" || status=$?
  APP_PID=
  stop_cpu_load
  echo "$label: ended $((SECONDS - began)) s after SIGTERM"
  [ $status -eq 0 ] || fail "$label: the app ended with $status: $(app_output "$T/app.out")"
  # Generous: a loaded sanitizer build still ends well within it; a hung app never does.
  [ $((SECONDS - began)) -le 60 ] || fail "$label: SIGTERM took $((SECONDS - began)) s"
  stop_desktop
}

for n in $(seq "${ORVANEL_TEACH_STOP_ROUNDS:-1}"); do round "round $n"; done
round "round with a pointing stroke" stroke
echo "PASS"
