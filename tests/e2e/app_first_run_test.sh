#!/usr/bin/env bash
# A new user's first run of the desktop app on a plain X display (no compositor, no tray
# host; a window manager) with no speech key: the "Setup needed" advice names a file of a
# checkout the program really belongs to; the onboarding closed by the window manager says
# how to come back and what is missing; Right Ctrl without a key says what is missing. Then
# the onboarding once more: putting the key there, as advised, and opening the app again
# while the onboarding shows, without quitting it, gives a voice session against the
# realtime stand-in, which the onboarding's end leaves ready for Right Ctrl.
source "$(dirname "$0")/app_common.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP ORVANEL_AUDIO WAYLAND_DISPLAY


# A display and a session bus of the test's own; nothing on the bus shows status items. A
# window manager closes windows as a user's does (Alt+F4).
start_display
export DISPLAY=$XVFB_DISPLAY
start_session_bus
start_window_manager

# A checkout as a new user has it after building: orvanel.sh at its top, the app in
# build/bin beside its resources, the modules in build/lib, the action service in .venv.
CO=$T/checkout
mkdir -p "$CO/build/bin" "$CO/.venv/bin"
: > "$CO/orvanel.sh"
cp "$A" "$CO/build/bin/OrvanelCorvantis"
cp -r "$(dirname "$A")/Contents" "$CO/build/bin/Contents"
ln -s "$(dirname "$A")/../lib" "$CO/build/lib"
ln -s "$SRC/tests/peers/action_service.py" "$CO/.venv/bin/corvantis"
# The session's own runtime folder, as a user's login makes it: the desktop's services fill
# it during the first run, and the app's log lies there in every run.
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
LOG=$XDG_RUNTIME_DIR/orvanel-corvantis/orvanel-corvantis-app.log
mark() { if [ -f "$LOG" ]; then wc -c < "$LOG"; else echo 0; fi; }
logged() { tail -c +$(($1 + 1)) "$LOG" 2> /dev/null | grep -q -- "$2"; }

# The realtime stand-in is up from the start: the running app reaches it once it has a key.
"$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1
echo '{"rules":[]}' > "$T/script.json"
start_realtime_standin

# The first run: no key anywhere. The advice names the checkout's own .env.
start=$(mark)
SSL_CERT_FILE=$T/tls/ca.pem "$CO/build/bin/OrvanelCorvantis" > "$T/app1.out" 2>&1 &
APP_PID=$!
poll "no setup advice: $(tail -c 2000 "$LOG" 2> /dev/null)" logged "$start" 'setup needed: '
advice=$(tail -c +$((start + 1)) "$LOG" | grep -o 'setup needed: .*' | head -1)
[ "$advice" = "setup needed: Add OPENAI_API_KEY to $CO/.env, then reopen Orvanel." ] || fail "advice: $advice"
poll "a tray was found" logged "$start" 'status item: no StatusNotifierWatcher on the session bus'

# The onboarding a new user meets, closed with Alt+F4: without a tray the way back is said,
# beside the setup advice, as the onboarding ends.
onboarding_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2> /dev/null); do
    xdotool getwindowgeometry "$id" 2> /dev/null | grep -q 'Geometry: 720x520' && { echo "$id"; return 0; }
  done
  return 1
}
poll "no onboarding window" onboarding_window
WID=$(onboarding_window)
activate_window "$WID"
xdotool key alt+F4
poll "the onboarding did not end: $(tail -c 2000 "$LOG")" logged "$start" 'no tray: Open Orvanel Corvantis again'

# Right Ctrl without a key says what is missing instead of doing nothing (105 is RCTL in
# Xvfb's keymap).
poll "no key listener: $(tail -c 2000 "$LOG")" logged "$start" 'Right Ctrl tap installed'
xdotool keydown 105 keyup 105
poll "Right Ctrl said nothing: $(tail -c 2000 "$LOG")" logged "$start" 'no voice session for Right Ctrl'

# The first run ends; the onboarding is to be shown again at the next start.
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the first run ended with $status: $(tail -c 2000 "$T/app1.out")"
h prefs set onboardingDone false > /dev/null

# The advice followed while the app runs and its onboarding shows: the key goes into that
# file (here with the endpoint of the stand-in), and the app is opened again; that second
# launch ends at once.
start=$(mark)
SSL_CERT_FILE=$T/tls/ca.pem "$CO/build/bin/OrvanelCorvantis" > "$T/app2.out" 2>&1 &
APP_PID=$!
poll "no setup advice: $(tail -c 2000 "$LOG" 2> /dev/null)" logged "$start" 'setup needed: '
poll "no onboarding window" onboarding_window
cat > "$CO/.env" << EOF
OPENAI_API_KEY=sk-first-run
AZURE_OPENAI_API_KEY=k-first-run
AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai
AZURE_OPENAI_REALTIME_DEPLOYMENT=dep
EOF
again=$(mark)
"$CO/build/bin/OrvanelCorvantis" > "$T/app3.out" 2>&1 || fail "the second launch: $(cat "$T/app3.out")"
poll "the reopen did not find the key: $(tail -c 2000 "$LOG")" logged "$again" 'reopen: speech key found'
# The voice session: the stand-in is connected and configured by the app.
session() {
  [ -s "$T/rec.jsonl" ] &&
    jq -e -s 'any(.[]; .event == "received" and ((.text // "") | fromjson? | .type) == "session.update")' \
      "$T/rec.jsonl" > /dev/null
}
poll "no voice session reached the stand-in: $(tail -c 2000 "$LOG")" session
check "the key and the deployment of the .env" '[.[] | select(.event == "connection")][0]
  | .headers["api-key"] == "k-first-run" and (.path | endswith("/openai/realtime?model=dep"))' "$T/rec.jsonl"
# The onboarding goes on, and its end finds the voice session: no setup advice, and Right
# Ctrl starts listening.
onboarding_window > /dev/null || fail "the onboarding went away at the reopen"
WID=$(onboarding_window)
activate_window "$WID"
xdotool key alt+F4
poll "the onboarding did not end: $(tail -c 2000 "$LOG")" logged "$again" 'onboarding closed: listening stays off'
poll "no way back said: $(tail -c 2000 "$LOG")" logged "$again" 'no tray: Open Orvanel Corvantis again'
! logged "$again" 'setup needed: ' || fail "the setup notice came with a key: $(tail -c 2000 "$LOG")"
xdotool keydown 105 keyup 105
poll "Right Ctrl did not start listening: $(tail -c 2000 "$LOG")" logged "$again" 'toggle from Right Ctrl (paused=true)'
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the app ended with $status: $(tail -c 2000 "$T/app2.out")"
echo "PASS"
