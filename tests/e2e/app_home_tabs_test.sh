#!/usr/bin/env bash
# The home panel on a display without a compositor (Xvfb, openbox): after a switch to the
# skills tab and back, the panel's pixels are those of the freshly opened panel, with no
# text of the other tab left behind. Opened by a second launch, as a user without a tray
# does, it shows with no notice over it. WebKit keeps its data and caches in the app's own
# folders, and makes none named after the program.
source "$(dirname "$0")/app_common.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY

APP_PID=

start_desktop

LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
logged() { grep -q -- "$1" "$LOG" 2> /dev/null; }
# A returning user without a key and without chats: the setup notice shows at launch.
h prefs set onboardingDone true > /dev/null
CORVANTIS_REPO=$R "$A" > "$T/app.out" 2>&1 &
APP_PID=$!
poll "no setup notice: $(tail -5 "$T/app.out")" logged 'setup needed: '
poll "no tray line" logged 'status item: no StatusNotifierWatcher'
CORVANTIS_REPO=$R "$A" > /dev/null 2>&1 || fail "the second launch: status $?"

# The panel: a viewable window of the app, 420 points wide.
home_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2> /dev/null); do
    xdotool getwindowgeometry "$id" 2> /dev/null | grep -q 'Geometry: 420x' && { echo "$id"; return 0; }
  done
  return 1
}
poll "no home panel" home_window > /dev/null
WID=$(home_window)
eval "$(xdotool getwindowgeometry --shell "$WID")"
AREA=${WIDTH}x${HEIGHT}+${X}+${Y}
# shot NAME: the panel's pixels as they are on the screen.
shot() { import -window root -crop "$AREA" +repage "$T/$1.png"; }
# settled NAME: two shots a moment apart are the same (the page has drawn).
settled() {
  shot "$1" && sleep 0.3 && shot "$1-again" &&
    [ "$(compare -metric AE "$T/$1.png" "$T/$1-again.png" null: 2>&1)" = 0 ]
}
# The panel's small text is read off a copy three times its size.
# tesseract's worker threads spin while they wait: one thread reads these small pictures as
# fast, for a fraction of the processor time.
ocr() { convert "$T/$1.png" -resize 300% "$T/$1-ocr.png" && OMP_THREAD_LIMIT=1 tesseract "$T/$1-ocr.png" - "${@:2}" 2> /dev/null; }
# reads NAME TEXT: the panel's text, read off its pixels, holds TEXT.
reads() { ocr "$1" | tr -s '\n ' '  ' | grep -q -- "$2"; }
# click_word NAME WORD: clicks the middle of WORD as read off the shot NAME.
click_word() {
  local box
  box=$(ocr "$1" tsv | awk -F'\t' -v w="$2" '$12 == w {print $7, $8, $9, $10; exit}')
  [ -n "$box" ] || fail "no \"$2\" on the panel: $(ocr "$1")"
  read -r bx by bw bh <<< "$box"
  xdotool mousemove $((X + (bx + bw / 2) / 3)) $((Y + (by + bh / 2) / 3)) click 1
}
ready_with() { settled "$1" && reads "$1" "$2"; }

poll "the panel did not show its chats" ready_with fresh 'No chats yet'
reads fresh 'reopen Orvanel' && fail "the setup notice covers the home panel"
click_word fresh Skills
poll "the skills tab did not show" ready_with skills 'No skills yet'
click_word skills Chats
# Back on the chats tab, with the pointer off the panel and nothing focused in the page.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 1 mousemove 0 0
poll "the chats tab did not show again" ready_with switched 'No chats yet'
differ=$(compare -metric AE "$T/fresh.png" "$T/switched.png" "$T/diff.png" 2>&1 || true)
[ "$differ" = 0 ] || fail "the switched panel differs from the fresh one in $differ pixels: $(OMP_THREAD_LIMIT=1 tesseract "$T/switched.png" - 2> /dev/null)"

kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the app ended with $status: $(app_output "$T/app.out")"
for folder in "$HOME/.cache/OrvanelCorvantis" "$HOME/.local/share/OrvanelCorvantis"; do
  [ ! -e "$folder" ] || fail "WebKit made $folder: $(find "$folder" | head -20)"
done
[ -d "$HOME/.local/share/orvanel-corvantis/webkit" ] || [ -d "$HOME/.cache/orvanel-corvantis/webkit" ] ||
  fail "WebKit kept nothing in the app's folders: $(find "$HOME" -maxdepth 4 | head -40)"
echo "PASS"
