#!/usr/bin/env bash
# Quit while listening, under a busy loop on each processor the app runs on, on a real X display
# (Xvfb, openbox) with a speech key, a microphone and the tray: the status item's Quit and
# SIGTERM each end the app within a bound, and they stop listening first: no microphone audio
# reaches the voice service after the app stopped the conversation for the Quit, and a Right
# Ctrl tap after that starts nothing. The time each took is printed.
source "$(dirname "$0")/app_common.sh"
source "$(dirname "$0")/cpu_load.sh"
source "$(dirname "$0")/keyed_app.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY

WATCHER_PID=
end_at_exit WATCHER_PID

keyed_app_setup

# The line number of the first line holding $1, or nothing.
line_of() { lines | grep -n -i -m1 -- "$1" | cut -d: -f1; }
RIGHT_CTRL=105
# What the stand-in received, by type, in order.
received() {
  jq -r 'select(.event == "received") | .text | fromjson? | .type' "$T/rec.jsonl" 2> /dev/null
}
appends() { received | grep -c '^input_audio_buffer.append$' || true; }

# round LABEL HOW: the app listening under load, then ended by HOW (quit or term).
# The bound from the Quit or the signal to the app's exit, in seconds. Generous: a loaded
# sanitizer build's exit takes many seconds in the kernel after the app has ended its work
# (the times are printed); a stuck app never ends.
END_SECONDS=60
round() {
  local label=$1 how=$2
  # A desktop session and a tray of the round's own.
  start_desktop
  ITEMS=$T/items.$ROUNDS_RUN.jsonl
  /usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" "$ITEMS" &
  WATCHER_PID=$!
  poll "the watcher did not start" grep -qs '"ready"' "$ITEMS"
  : > "$T/rec.jsonl"
  start_keyed_app
  poll "$label: the item did not register" grep -qs "\"service\": \"org.kde.StatusNotifierItem-$APP_PID-1\"" "$ITEMS"
  poll "$label: no key listener: $(lines | tail -20)" logged 'tap installed'
  tap_ctrl() { xdotool keydown $RIGHT_CTRL keyup $RIGHT_CTRL; }
  tap_ctrl
  poll "$label: Right Ctrl did not start listening: $(lines | tail -20)" logged 'toggle from right .* (paused=true)'
  local before
  before=$(appends)
  poll "$label: no microphone audio reached the stand-in: $(lines | tail -20)" \
    sh -c "[ \$(jq -r 'select(.event == \"received\") | .text | fromjson? | .type' '$T/rec.jsonl' 2> /dev/null |
      grep -c '^input_audio_buffer.append\$') -gt $((before + 5)) ]"
  start_cpu_load 90
  # The time counts from the moment the click or the signal reached the app: the tray's
  # side (a Python process that reads the menu first) is slow itself on a loaded machine.
  local began=${EPOCHREALTIME/./} status=0
  if [ "$how" = quit ]; then
    /usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" --click "org.kde.StatusNotifierItem-$APP_PID-1" \
      "Quit Orvanel Corvantis" > /dev/null || fail "$label: no Quit item in the exported menu"
    echo "$label: the tray's click took $(( (${EPOCHREALTIME/./} - began) / 1000 )) ms"
    began=${EPOCHREALTIME/./}
  else
    kill -TERM "$APP_PID"
  fi
  # Once the app has acted on the end, a Right Ctrl tap starts nothing.
  POLL_SECONDS=30 poll "$label: the app did not act on the end: $(lines | tail -20)" \
    sh -c "! kill -0 $APP_PID 2> /dev/null || grep -q 'quitting' '$LOG'"
  tap_ctrl
  wait "$APP_PID" || status=$?
  APP_PID=
  local took=$(( (${EPOCHREALTIME/./} - began) / 1000 ))
  stop_cpu_load
  echo "$label: ended $took ms after the $how"
  [ $status -eq 0 ] || fail "$label: the app ended with $status: $(app_output "$T/app.out")"
  [ "$took" -le $((END_SECONDS * 1000)) ] || fail "$label: ending took $took ms: $(lines | tail -30)"
  local quit
  quit=$(line_of 'quitting')
  [ -n "$quit" ] || fail "$label: the app did not say it was quitting: $(lines | tail -30)"
  ! lines | tail -n +"$quit" | grep -qi 'toggle from right' || fail "$label: a tap after the end toggled: $(lines | tail -30)"
  ! lines | tail -n +"$quit" | grep -q 'mic audio flowing' || fail "$label: the microphone started again: $(lines | tail -30)"
  # Pausing for the end clears the service's input: nothing of the microphone follows it.
  received > "$T/types"
  local cleared
  cleared=$(grep -n '^input_audio_buffer.clear$' "$T/types" | tail -1 | cut -d: -f1)
  [ -n "$cleared" ] && [ "$cleared" -gt "$(grep -n -m1 '^input_audio_buffer.append$' "$T/types" | cut -d: -f1)" ] ||
    fail "$label: the end did not stop the conversation before the microphone: $(uniq -c "$T/types" | tail -20)"
  ! tail -n +"$cleared" "$T/types" | grep -q '^input_audio_buffer.append$' ||
    fail "$label: microphone audio reached the service after the end: $(uniq -c "$T/types" | tail -20)"
  kill "$WATCHER_PID" 2> /dev/null || true
  wait "$WATCHER_PID" 2> /dev/null || true
  WATCHER_PID=
  stop_desktop
}

round "Quit from the tray" quit
round "SIGTERM" term
echo "PASS"
