#!/usr/bin/env bash
# OrvanelCorvantis as a program: the modes of its command line, the interactive app's launch
# with and without a speech key, and its end on SIGTERM and SIGINT with status 0 after it
# stopped the action service.
source "$(dirname "$0")/app_common.sh"

# The app's own log, in the state folder of app_common.sh (the test gives it no runtime folder).
LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
WATCHER_PID=
stop_watcher() {
  if [ -n "$WATCHER_PID" ]; then
    kill -TERM "$WATCHER_PID" 2> /dev/null || true
    wait "$WATCHER_PID" 2> /dev/null || true
  fi
  WATCHER_PID=
}
end_at_exit WATCHER_PID

# A private session bus and a display of the test's own: the app never meets the caller's
# desktop.
unset DISPLAY XDG_RUNTIME_DIR
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --fork --print-address=1 --print-pid=1 > "$T/bus"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$T/bus")
BUS_PID=$(sed -n 2p "$T/bus")
export DBUS_SESSION_BUS_ADDRESS
ITEMS=$T/items.jsonl
start_watcher() {
  /usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" "$ITEMS" &
  WATCHER_PID=$!
  poll "the watcher did not start" grep -qs '"ready"' "$ITEMS"
}
# dbus CALL…: a call on the app's tray item or its menu, as a panel would make it.
dbus() { gdbus call --session --dest "org.kde.StatusNotifierItem-$APP_PID-1" "$@" > /dev/null; }

# The app log's lines written after `mark` was taken, without their dates and pids. The app
# never truncates its log.
mark() { if [ -f "$LOG" ]; then wc -c < "$LOG"; else echo 0; fi; }
new_lines() { tail -c +$(($1 + 1)) "$LOG" 2> /dev/null | sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //'; }


# Entry: the snapshot usage needs no display, the home page does; the modes of later builds
# say they are missing.
for line in "--snapshot home" "--snapshot" "x --snapshot"; do
  status=0
  # shellcheck disable=SC2086
  env -u DISPLAY "$A" $line > "$T/out" 2> "$T/err" || status=$?
  [ $status -eq 2 ] || fail "$line: status $status"
  [ "$(cat "$T/err")" = "Usage: --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]" ] ||
    fail "$line: $(cat "$T/err")"
  [ ! -s "$T/out" ] || fail "$line printed $(cat "$T/out")"
done
status=0
env -u DISPLAY "$A" --snapshot home "$T/o.png" > "$T/out" 2> "$T/err" || status=$?
[ $status -eq 1 ] && [[ "$(cat "$T/err")" == "Cannot open display"* ]] && [ ! -s "$T/out" ] && [ ! -e "$T/o.png" ] ||
  fail "--snapshot home: status $status: $(cat "$T/err")"

# Without a display the app says so and ends, before it makes anything.
status=0
CORVANTIS_REPO=$R "$A" > "$T/out" 2> "$T/err" || status=$?
[ $status -eq 1 ] && [ "$(cat "$T/err")" = "OrvanelCorvantis: no display: DISPLAY is not set; the app needs a desktop session" ] ||
  fail "no display: status $status: $(cat "$T/err")"
[ ! -e "$D" ] || fail "the app made its data folder without a display"

start_display
export DISPLAY=$XVFB_DISPLAY
# The first-run intro stays away: its page would take the first tap of the tray item.
h prefs set onboardingDone true > /dev/null

# No tray at first: the item says so once, and registers when a watcher appears.
fresh
start=$(mark)
CORVANTIS_REPO=$R "$A" &
APP_PID=$!
poll "no tray line" bash -c "tail -c +$((start + 1)) $LOG | grep -q 'status item: no StatusNotifierWatcher on the session bus'"
[ "$(new_lines "$start" | head -1)" = "launched" ] || fail "first line: $(new_lines "$start")"
start_watcher
poll "the item did not register" grep -qs "\"service\": \"org.kde.StatusNotifierItem-$APP_PID-1\"" "$ITEMS"
[ "$(new_lines "$start" | grep -c 'status item: no StatusNotifierWatcher')" -eq 1 ] || fail "the tray line twice"
title=$(gdbus call --session --dest "org.kde.StatusNotifierItem-$APP_PID-1" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title)
[ "$title" = "(<'Orvanel Corvantis · Setup needed'>,)" ] || fail "title: $title"
# Quit from the exported menu, found by its label. The app must end within 60 s.
/usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" --click "org.kde.StatusNotifierItem-$APP_PID-1" \
  "Quit Orvanel Corvantis" > /dev/null || fail "no Quit item in the exported menu"
poll_until 60 is_dead "$APP_PID" || true
kill -0 "$APP_PID" 2> /dev/null && { kill -KILL "$APP_PID"; fail "Quit from the tray menu did not end the app"; }
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "Quit from the tray menu: status $status"
poll "no unregistration" grep -qs '"unregistered"' "$ITEMS"
stop_watcher

# Without a key: "launched" first, no action service, and a clean end on each signal.
for signal in TERM INT; do
  fresh
  start=$(mark)
  CORVANTIS_REPO=$R "$A" &
  APP_PID=$!
  poll "no launched line" bash -c "tail -c +$((start + 1)) $LOG 2> /dev/null | grep -q ' launched\$'"
  [ "$(new_lines "$start" | head -1)" = "launched" ] || fail "first line: $(new_lines "$start")"
  kill -"$signal" "$APP_PID"
  status=0
  wait "$APP_PID" || status=$?
  APP_PID=
  [ $status -eq 0 ] || fail "$signal without a key: status $status"
  [ ! -e "$REC" ] || fail "an action service started without a key: $(cat "$REC")"
done

# The chat threads on disk open at launch: an old test-fixture thread goes, once per
# installation (the runs above already had their turn).
fresh
h prefs set fixtureChatsRemovedV1 false > /dev/null
export CORVANTIS_CHATS_DIR=$T/chats
h chats '{"op":"begin","text":"A typed request","kind":"request"}' '{"op":"begin","text":"Book a table","kind":"request"}' > "$T/out"
fixture=$(jq -r 'select(.step==0) | .value' "$T/out")
kept=$(jq -r 'select(.step==1) | .value' "$T/out")
start=$(mark)
CORVANTIS_REPO=$R "$A" &
APP_PID=$!
poll "no fixture removal" bash -c "tail -c +$((start + 1)) $LOG | grep -q ' Removed 1 legacy fixture chats\$'"
[ ! -e "$T/chats/$fixture.json" ] && [ -e "$T/chats/$kept.json" ] || fail "chats after launch: $(ls "$T/chats")"
kill -TERM "$APP_PID"
wait "$APP_PID" || fail "TERM after the fixture removal"
APP_PID=
# In test mode a chats folder inside the user's data stops the app before it launches.
status=0
CORVANTIS_TEST=1 CORVANTIS_CHATS_DIR="$D/chats" CORVANTIS_DEFAULTS_SUITE=orvanel-tests-chats "$A" 2> "$T/err" || status=$?
[ $status -eq 1 ] && grep -q "tests must use a temporary ChatStore" "$T/err" || fail "test mode: $status $(cat "$T/err")"
unset CORVANTIS_CHATS_DIR

# With a key: the action service starts as "hands", and SIGTERM stops it before the app ends.
# The conversation's realtime link is pointed at a closed local port.
fresh
start=$(mark)
OPENAI_API_KEY=sk-test AZURE_OPENAI_ENDPOINT=https://127.0.0.1:9/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=d \
  AZURE_OPENAI_API_KEY=k CORVANTIS_REPO=$R "$A" &
APP_PID=$!
poll "no service start" bash -c "[ -s '$REC' ] && grep -q '\"event\": *\"start\"' '$REC'"
check "service start" '[.[] | select(.event=="start")] | length==1 and .[0].argv==["hands"]' "$REC"
poll "no ready line" bash -c "tail -c +$((start + 1)) $LOG | grep -q ' hands ready\$'"
# A left click on the tray item toggles listening.
poll "no tray item" bash -c "gdbus introspect --session --dest org.kde.StatusNotifierItem-$APP_PID-1 --object-path /StatusNotifierItem > /dev/null 2>&1"
dbus --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0
poll "no toggle line" bash -c "tail -c +$((start + 1)) $LOG | grep -q ' toggle from icon (paused=true)\$'"
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "TERM with a key: status $status"
poll "the service was not stopped" bash -c "grep -q '\"signal\": *\"TERM\"' '$REC'"
[ "$(new_lines "$start" | head -1)" = "launched" ] || fail "first line: $(new_lines "$start")"
new_lines "$start" | grep -qx "state paused" || fail "no paused state: $(new_lines "$start")"
echo ok
