#!/usr/bin/env bash
# Closing a new user's onboarding through the window manager (Alt+F4) with a speech key and
# a microphone: the onboarding ends, without a warning, yet the microphone stays off until
# the user starts listening with Right Ctrl.
source "$(dirname "$0")/app_common.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY


start_desktop

LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
# The log's lines without their date and process prefix.
lines() { sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //' "$LOG" 2> /dev/null; }
logged() { lines | grep -q -- "$1"; }
# The line number of the first line holding $1, or nothing.
line_of() { lines | grep -n -m1 -- "$1" | cut -d: -f1; }

# A new user with a key for the realtime stand-in and a simulated microphone that starts.
"$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1
echo '{"rules":[]}' > "$T/script.json"
start_realtime_standin
printf '{}' > "$T/audio.json"
OPENAI_API_KEY=sk-test AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=d \
  AZURE_OPENAI_API_KEY=k CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json CORVANTIS_HISTORY_DIR=$T/history \
  SSL_CERT_FILE=$T/tls/ca.pem "$A" > "$T/app.out" 2>&1 &
APP_PID=$!
onboarding_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2> /dev/null); do
    xdotool getwindowgeometry "$id" 2> /dev/null | grep -q 'Geometry: 720x520' && { echo "$id"; return 0; }
  done
  return 1
}
poll "no onboarding window: $(tail -5 "$T/app.out")" onboarding_window
WID=$(onboarding_window)
activate_window "$WID"
xdotool key alt+F4
poll "the close did not end the onboarding: $(lines | tail -20)" logged 'onboarding closed: listening stays off'
poll "no key listener: $(lines | tail -20)" logged 'Right Ctrl tap installed'
# The onboarding's page went with its window without a warning.
! grep -q 'has no handler with id' "$T/app.out" || fail "$(cat "$T/app.out")"

# Only the user's own start turns the microphone on: Right Ctrl finds the conversation
# paused, and the microphone's audio flows after that, never before.
xdotool keydown 105 keyup 105
poll "Right Ctrl did not start listening: $(lines | tail -20)" logged 'toggle from Right Ctrl (paused=true)'
poll "the microphone did not start: $(lines | tail -20)" logged 'mic audio flowing'
[ "$(line_of 'mic audio flowing')" -gt "$(line_of 'toggle from Right Ctrl (paused=true)')" ] ||
  fail "the microphone started before the user asked: $(lines)"
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the app ended with $status: $(app_output "$T/app.out")"
echo "PASS"
