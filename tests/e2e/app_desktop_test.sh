#!/usr/bin/env bash
# OrvanelCorvantis on a real X display (its own Xvfb, session bus and tray watcher): the
# tray item with the mark and its menu, the "Setup needed" notice on screen, the pop-up menu,
# Quit from the tray, a left click and SIGTERM with a key, SIGTERM after the history read a
# text drawn on the simulated desktop, the address scheme through the desktop entry with a
# single instance, Escape pressed anywhere, and the entry's modes.
source "$(dirname "$0")/app_common.sh"

# The app's own log, in the state folder of app_common.sh (the test gives it no runtime folder).
LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
WATCHER_PID=
end_at_exit WATCHER_PID

mark() { if [ -f "$LOG" ]; then wc -c < "$LOG"; else echo 0; fi; }
new_lines() { tail -c +$(($1 + 1)) "$LOG" 2> /dev/null | sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //'; }
logged() { new_lines "$1" | grep -qx -- "$2"; }
# apps_on_this_display: "PID ARGS" of every running copy of the app on this test's display.
# Other tests run the same program at the same time, each on a display of its own.
apps_on_this_display() {
  local pid
  for pid in $(pgrep -x -f "$A( .*)?"); do
    tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qx "DISPLAY=$DISPLAY" &&
      echo "$pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null)"
  done
  return 0
}

# DESK: a display of our own, a private session bus and the tray watcher.
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
start_display
export DISPLAY=$XVFB_DISPLAY
start_session_bus
ITEMS=$T/items.jsonl
/usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" "$ITEMS" &
WATCHER_PID=$!
poll "the watcher did not start" grep -qs '"ready"' "$ITEMS"
host() { /usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" "$@"; }
item() { echo "org.kde.StatusNotifierItem-$APP_PID-1"; }
registered() { grep -qs "\"service\": \"$(item)\"" "$ITEMS"; }
# The viewable windows of the app's process whose window type is $1 (any type when empty).
app_windows() {
  local id
  for id in $(xwininfo -root -tree | sed -nE 's/^ +(0x[0-9a-f]+) .*/\1/p'); do
    xprop -id "$id" _NET_WM_PID 2> /dev/null | grep -q "= $APP_PID\$" || continue
    xwininfo -id "$id" | grep -q 'IsViewable' || continue
    [ -z "$1" ] || xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q "$1" || continue
    echo "$id"
  done
}
popup_shown() { [ -n "$(app_windows _NET_WM_WINDOW_TYPE_POPUP_MENU)" ]; }
named_window() { xwininfo -root -tree | grep -q "\"$1\": (\"OrvanelCorvantis\""; }
wait_app() {
  local status=0
  wait "$APP_PID" || status=$?
  APP_PID=
  return $status
}

# A returning user's launches: the first-run onboarding would cover the notice.
h prefs set onboardingDone true > /dev/null
# Without a key: the item with the mark, its menu, the notice on screen, the pop-up menu,
# and Quit from the tray. A simulated microphone: without one (no sound server here) the
# health check's microphone problem would cover the notice.
printf '{}' > "$T/audio.json"
fresh
start=$(mark)
CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json "$A" 2> "$T/app.err" &
APP_PID=$!
poll "the item did not register" registered
poll "no Setup needed title" bash -c "'$SRC/tests/peers/sni_watcher.py' --properties $(item) | grep -q 'Setup needed'"
host --properties "$(item)" > "$T/props"
check "item properties" '.[0] | .Id=="org.orvanel.corvantis" and .Status=="Active" and .ItemIsMenu==false
  and .Title=="Orvanel Corvantis · Setup needed" and .ToolTip.title==.Title and .IconName==""
  and (.IconPixmap|length)==1 and (.IconPixmap[0] | .width<=20 and .height<=18 and (.width==20 or .height==18)
  and .bytes==.width*.height*4)' "$T/props"
host --layout "$(item)" > "$T/layout"
check "menu layout" '.[0].children | map(.properties) |
  (map(.label // .type) == ["Turn on / off  (tap Right Ctrl)","Teach a task  (tap Right Alt)","History","Home",
    "Settings…","separator","Quit Orvanel Corvantis"])
  and .[2]["children-display"]=="submenu" and .[4].shortcut==[["Control","comma"]] and .[6].shortcut==[["Control","q"]]' \
  "$T/layout"
check "history submenu without a conversation" '.[0].children[2].children | map(.properties) |
  (map(.label // .type) == ["Not available","Open History","separator","Pause for 15 min","Pause for 1 hour",
    "Pause until tomorrow","Resume History","separator","Erase the last 15 minutes"]) and .[0].enabled==false' \
  "$T/layout"
[ "$(new_lines "$start" | head -1)" = "launched" ] || fail "first line: $(new_lines "$start")"
# The notice read off the screen; its lines may break anywhere.
notice_read() {
  # One thread: tesseract's workers spin while they wait, for no faster a read.
  import -window root "$T/screen.png" && OMP_THREAD_LIMIT=1 tesseract "$T/screen.png" - 2> /dev/null | tr -s '\n ' '  ' > "$T/screen.txt"
  grep -q 'reopen Orvanel' "$T/screen.txt"
}
poll_until 60 notice_read || fail "the notice is not on screen: $(cat "$T/screen.txt")"
[ ! -e "$REC" ] || fail "an action service started without a key"
host --call "$(item)" ContextMenu 200 200 > /dev/null
poll "no pop-up menu" popup_shown
new_lines "$start" | grep -q '^toggle from' && fail "a right click toggled"
host --click "$(item)" "Quit Orvanel Corvantis" > /dev/null
wait_app || fail "Quit from the tray: status $?"
grep -q 'runtime error\|Sanitizer\|WARNING\|CRITICAL' "$T/app.err" && fail "$(cat "$T/app.err")"

# With a key: the service starts; a left click toggles; SIGTERM ends the app and the service.
# The conversation listens only with a microphone that starts: a simulated device.
fresh
start=$(mark)
printf '{}' > "$T/audio.json"
OPENAI_API_KEY=sk-test AZURE_OPENAI_ENDPOINT=https://127.0.0.1:9/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=d \
  AZURE_OPENAI_API_KEY=k CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json CORVANTIS_HISTORY_DIR=$T/history \
  "$A" 2> "$T/app.err" &
APP_PID=$!
poll "no service start" bash -c "[ -s '$REC' ] && grep -q '\"event\": *\"start\"' '$REC'"
poll "the item did not register" registered
poll "no ready line" logged "$start" "hands ready"
# The conversation's recorder behind the History submenu: its status shows, and a pause
# chosen there shows at once, without the host asking before it opens the submenu.
history_status() { [ "$(host --layout "$(item)" | jq -r '.children[2].children[0].properties.label')" = "$1" ]; }
poll "the History submenu does not say Recording" history_status Recording
host --click "$(item)" "Pause for 15 min" > /dev/null
poll "the History submenu does not show the pause" \
  bash -c "'$SRC/tests/peers/sni_watcher.py' --layout $(item) | jq -e '.children[2].children[0].properties.label | startswith(\"Paused until \")' > /dev/null"
[ -f "$T/history/history.sqlite" ] || fail "no history database in CORVANTIS_HISTORY_DIR"
# A second launch is a reopen of the running app, and ends at once; it resumes the paused
# conversation.
before=$(mark)
OPENAI_API_KEY=sk-test CORVANTIS_REPO=$R "$A" > /dev/null 2>&1 || fail "the second launch: status $?"
poll "no reopen line" logged "$before" "toggle from reopen (paused=true)"
host --call "$(item)" Activate 0 0 > /dev/null
poll "no toggle line" logged "$start" "toggle from icon (paused=false)"
kill -TERM "$APP_PID"
wait_app || fail "TERM with a key: status $?"
poll "the service was not stopped" bash -c "grep -q '\"signal\": *\"TERM\"' '$REC'"
grep -q 'runtime error\|Sanitizer' "$T/app.err" && fail "$(cat "$T/app.err")"

# With a key on the simulated desktop, whose screen has drawn texts: once the history has
# read the focused window's text off the drawn screen, SIGTERM ends the app with status 0
# under leak checking, and no library fails an assertion on the way out (the toolkit holds
# fonts in the drawing library's caches until the very end).
fresh
HISTORY=$T/drawn-history
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0 LSAN_OPTIONS= \
  OPENAI_API_KEY=sk-test AZURE_OPENAI_ENDPOINT=https://127.0.0.1:9/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=d \
  AZURE_OPENAI_API_KEY=k CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json CORVANTIS_HISTORY_DIR=$HISTORY \
  ORVANEL_DESKTOP=sim:$SRC/tests/fixtures/desktop/history.json "$A" 2> "$T/app.err" &
APP_PID=$!
drawn_text_read() {
  [ "$(sqlite3 "$HISTORY/history.sqlite" "select count(*) from entries where text like '%4471%'" 2> /dev/null)" \
    -gt 0 ] 2> /dev/null
}
poll_until 120 drawn_text_read || fail "the history read no drawn text: $(app_output "$T/app.err")"
kill -TERM "$APP_PID"
wait_app || fail "TERM after a drawn text was read: status $?: $(app_output "$T/app.err")"
! grep -q 'Assertion\|runtime error\|Sanitizer' "$T/app.err" || fail "$(app_output "$T/app.err")"

# The address scheme as a new user meets it, one instance, and Escape pressed anywhere.
fresh
start=$(mark)
CORVANTIS_REPO=$R "$A" 2> "$T/app.err" &
APP_PID=$!
poll "the item did not register" registered
# No window of the app has the focus: Escape reaches it through the global monitor, and a
# modifier held with it makes it no Escape of the app's.
for key in Escape shift+Escape; do
  before=$(mark)
  xdotool key "$key"
  if [ "$key" = Escape ]; then
    poll "no Escape line" logged "$before" "Escape: dismiss voice"
  else
    sleep 0.5
    [ -z "$(new_lines "$before")" ] || fail "$key: $(new_lines "$before")"
  fi
done
ENTRY=$(dirname "$(dirname "$A")")/share/applications/org.orvanel.corvantis.desktop
grep -qx "Exec=$A %u" "$ENTRY" || fail "desktop entry: $(cat "$ENTRY")"
cp "$ENTRY" "$XDG_DATA_HOME/applications/"
xdg-mime default org.orvanel.corvantis.desktop x-scheme-handler/orvanel-corvantis
gio open orvanel-corvantis://settings
poll "no Settings window" named_window "Orvanel Corvantis Settings"
sleep 0.5
# The copy that gio started hands the address to the running one and ends; a sanitizer build
# takes a while over its exit checks, so its end is waited for.
one_app() { [ "$(apps_on_this_display | wc -l)" -eq 1 ]; }
poll_until 60 one_app || fail "not one app: $(apps_on_this_display)"
# With the Settings window focused the local monitor has the key: still one line per press.
before=$(mark)
xdotool key Escape
poll "no Escape line in Settings" logged "$before" "Escape: dismiss voice"
sleep 0.5
[ "$(new_lines "$before" | grep -c 'Escape: dismiss voice')" -eq 1 ] || fail "one press acted twice: $(new_lines "$before")"
# Ctrl+Q in the app's window quits through the main menu's action.
xdotool search --name "Orvanel Corvantis Settings" windowfocus --sync > /dev/null
xdotool key ctrl+q
wait_app || fail "Ctrl+Q: status $?"
grep -q 'runtime error\|Sanitizer' "$T/app.err" && fail "$(cat "$T/app.err")"

# An address on the command line of the first instance is handled once it has launched; with
# no session bus the app runs alone.
fresh
start=$(mark)
DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus CORVANTIS_REPO=$R "$A" orvanel-corvantis://settings 2> "$T/app.err" &
APP_PID=$!
poll "no Settings window without a bus" named_window "Orvanel Corvantis Settings"
logged "$start" launched || fail "no launched line: $(new_lines "$start")"
kill -TERM "$APP_PID"
wait_app || fail "TERM without a bus: status $?"

# Entry: an option without its value, or a bare word, is refused before the app starts.
for line in "--trash-file a b" "--selftest" "help"; do
  start=$(mark)
  status=0
  # shellcheck disable=SC2086
  CORVANTIS_REPO=$R "$A" $line > /dev/null 2> "$T/app.err" || status=$?
  [ $status -eq 2 ] && head -1 "$T/app.err" | grep -q '^OrvanelCorvantis: ' || fail "$line: status $status: $(cat "$T/app.err")"
  ! logged "$start" launched || fail "$line: the app started"
done
echo ok
