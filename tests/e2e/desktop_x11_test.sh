#!/usr/bin/env bash
# The computer operations on a real X11 desktop: the built engine with ORVANEL_DESKTOP=x11
# against the GTK test application (tests/peers/gtk_test_app.py) and zenity, inside a
# session of its own (tests/x11_session/run_in_session.sh).
#   desktop_x11_test.sh with-bus      the full session: observe, act, capture, watch
#   desktop_x11_test.sh without-bus   no accessibility bus, a dead display, no display
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
mode=${1:?with-bus or without-bus}
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
export ORVANEL_DESKTOP=x11

if [ "$mode" = without-bus ]; then
  echo "== without the accessibility bus, windows and capture still answer"
  check_jq "windows" "$("$E" windows)" '.ok==true and (.windows|type=="array")'
  check_jq "capture" "$("$E" capture --region 0,0,4,4)" '.ok==true'
  echo "== every operation that needs accessibility refuses alike"
  while IFS='|' read -r name args; do
    # shellcheck disable=SC2086  # the arguments are words
    check_jq "$name refused" "$("$E" $args)" \
      '.error.code=="accessibility_denied" and (.error.message|startswith("Accessibility permission is required: the accessibility bus is not available"))'
  done <<'OPERATIONS'
targets|targets
type|type hello
paste|paste hello
focused|focused
window-move|window-move --x 10 --y 10
dialog-status|dialog-status
dialog-action|dialog-action OK
OPERATIONS
  echo "== a session bus with no accessibility bus behind it refuses alike, without ending"
  # A private session bus that offers no service, so nothing can name an accessibility bus.
  cat >"$SCRATCH_ROOT/bare-bus.conf" <<BUSCONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$SCRATCH_ROOT</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/>
  </policy>
</busconfig>
BUSCONF
  background dbus-daemon --config-file="$SCRATCH_ROOT/bare-bus.conf" --nofork \
    --print-address=1 >"$SCRATCH_ROOT/bare-bus.address" 2>/dev/null
  wait_until "the bare session bus" test -s "$SCRATCH_ROOT/bare-bus.address"
  bare_address=$(head -n 1 "$SCRATCH_ROOT/bare-bus.address")
  check_jq "targets on a bus without accessibility" \
    "$(DBUS_SESSION_BUS_ADDRESS=$bare_address "$E" targets)" '.error.code=="accessibility_denied"'
  echo "== an accessibility bus that is named but cannot be reached refuses alike, without ending"
  # The stand-in ends when its standard input closes: a pipe held open until the script ends.
  background env DBUS_SESSION_BUS_ADDRESS="$bare_address" /usr/bin/python3 \
    "$SOURCE/tests/peers/unreachable_a11y_bus.py" "unix:path=$SCRATCH_ROOT/no-bus-here" \
    < <(sleep infinity) >"$SCRATCH_ROOT/gone-bus.out"
  wait_until "the unreachable bus stand-in" grep -qx ready "$SCRATCH_ROOT/gone-bus.out"
  while IFS='|' read -r name args; do
    # shellcheck disable=SC2086  # the arguments are words
    check_jq "$name on an unreachable accessibility bus" \
      "$(DBUS_SESSION_BUS_ADDRESS=$bare_address "$E" $args)" '.error.code=="accessibility_denied"'
  done <<'OPERATIONS'
targets|targets
focused|focused
OPERATIONS
  echo "== an explicit x11 on a dead display is a configuration error naming it"
  check_jq "dead display" "$(DISPLAY=:4093 "$E" frontmost)" \
    '.error.code=="desktop_backend_invalid" and .error.message=="ORVANEL_DESKTOP is x11 but cannot open X display :4093"'
  echo "== no setting and no display: no desktop"
  check_jq "no display" "$(env -u DISPLAY -u ORVANEL_DESKTOP "$E" frontmost)" \
    '.error.code=="frontmost_unavailable"'
  check_jq "wayland only" "$(env -u DISPLAY -u ORVANEL_DESKTOP WAYLAND_DISPLAY=wayland-0 "$E" windows)" \
    '.error.code=="windows_unavailable"'
  verdict
fi

# The application, with its standard streams on this shell's descriptors.
coproc APP { exec /usr/bin/python3 "$SOURCE/tests/peers/gtk_test_app.py"; }
started_pids+=($APP_PID)
# line: the application's next line into $LINE (false when it said nothing for 30 s).
line() { IFS= read -r -t 30 LINE <&"${APP[0]}"; }
tell() { echo "$1" >&"${APP[1]}"; }
line && check "pid line" "$LINE" "pid $APP_PID"
until line && [ "$LINE" = ready ]; do [ -n "$LINE" ] || break; done
check "ready" "$LINE" "ready"

echo "== frontmost, windows and the running applications"
check_jq "frontmost" "$("$E" frontmost)" ".ok==true and .pid==$APP_PID"
W=$("$E" windows)
check_jq "the window" "$W" ".windows[0].title==\"Orvanel Test Window\" and .windows[0].pid==$APP_PID"
read -r wx wy < <(xwininfo -name "Orvanel Test Window" | awk '/Absolute upper-left X/{x=$NF}/Absolute upper-left Y/{y=$NF}END{print x, y}')
check_jq "bounds hold the window's position" "$W" \
  ".windows[0].bounds as \$b | \$b.X <= $wx and \$b.Y <= $wy and \$b.X + \$b.Width > $wx and \$b.Y + \$b.Height > $wy"
check_jq "app-list" "$("$E" app-list)" "[.apps[]?, .applications[]? | .pid] | index($APP_PID) != null"
background zenity --entry --text "Orvanel zenity"
ZENITY=${started_pids[-1]}
zenity_listed() { "$E" app-list | jq -e "[.apps[]?, .applications[]? | .pid] | index($ZENITY) != null" >/dev/null; }
wait_until "zenity in app-list" zenity_listed
kill "$ZENITY" 2>/dev/null

svc ORVANEL_DESKTOP=x11
c() { "$E" "$@" --socket "$S"; }
tell "focus entry"; line

echo "== a plain session: accessibility switched off is switched on, and said so once"
a11y_status() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method "org.freedesktop.DBus.Properties.$1" org.a11y.Status IsEnabled ${2:+"$2"}
}
a11y_status Set '<false>' >/dev/null
check "switched off" "$(a11y_status Get)" "(<false>,)"
R=$("$E" targets --pid "$APP_PID")
check_jq "targets switch it on" "$R" '.ok==true and .accessibility_enabled_now==true and (.targets|length) > 0'
check "switched on" "$(a11y_status Get)" "(<true>,)"
check_jq "said once" "$("$E" targets --pid "$APP_PID")" '.ok==true and (has("accessibility_enabled_now")|not)'

echo "== targets and focused"
R=$(c targets --pid "$APP_PID")
check_jq "roles" "$R" \
  '[.targets[].role] as $r | ($r|index("AXTextField")) and ($r|index("AXButton")) and ($r|index("AXCheckBox")) and (($r|index("AXComboBox")) or ($r|index("AXPopUpButton")))'
check_jq "focused" "$(c focused)" ".pid==$APP_PID and .role==\"AXTextField\""

echo "== pressing the button and the check box"
R=$(c targets --pid "$APP_PID" --role AXButton --label "Press Me")
check_jq "press" "$(c act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")")" \
  '.ok==true'
line; check "clicked" "$LINE" "clicked"
tell "focus entry"; line; check "clicked only once" "$LINE" "focused entry"
R=$(c targets --pid "$APP_PID" --role AXCheckBox --label Remember)
check_jq "toggle" "$(c act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")")" \
  '.ok==true'
line; check "toggled" "$LINE" "toggled 1"
tell "focus entry"; line

echo "== a snapshot taken by another process is named as such"
R=$(c targets --pid "$APP_PID" --role AXButton --label "Press Me")
check_jq "act in a process of its own" \
  "$("$E" act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")")" \
  '.error.code=="stale_snapshot" and (.error.message|contains("a snapshot lives only in the process that took it") and contains("orvanel-engine serve"))'

echo "== a value given for the entry is written into it, never pressed in as its Enter key"
R=$(c targets --pid "$APP_PID" --role AXTextField)
check_jq "act with a value" \
  "$(c act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")" --value Ada)" \
  '.ok==true and .verb=="set" and .verified==true'
until line && [ "$LINE" = "entry Ada" ]; do [ -n "$LINE" ] || break; done
check "the value arrived" "$LINE" "entry Ada"

echo "== capture and text"
tell "where paint"; line
read -r _ px py pw ph <<<"$LINE"
D2=$(scratch)
check_jq "capture" "$(c capture --region "$px,$py,$pw,$ph" --output "$D2/paint.png")" '.ok==true'
check "painted pixel" "$(convert "$D2/paint.png" -format '%[fx:int(255*p{10,10}.r)],%[fx:int(255*p{10,10}.g)],%[fx:int(255*p{10,10}.b)]' info:)" "255,0,0"
# The label sits in the window's top band; recognition runs in a process of its own.
check_jq "read-text" "$("$E" read-text --region "$(jq -r '.windows[0].bounds|"\(.X),\(.Y),\(.Width),140"' <<<"$W")" --find "Quartz harbor")" \
  '.ok==true and (tostring|contains("Quartz harbor 4711"))'

echo "== ax-watch hears the focus move"
APP_NAME=$(c frontmost | jq -r .name)
"$E" ax-watch --app "$APP_NAME" --duration-ms 4000 >"$D2/watch.json" &
WATCH=$!
started_pids+=($WATCH)
# Focus moves back and forth until the watch ends, whenever its registration took effect;
# a watch of four seconds that still runs after a minute has hung.
watch_deadline=$((SECONDS + 60))
while kill -0 "$WATCH" 2>/dev/null; do
  if [ $SECONDS -ge $watch_deadline ]; then
    echo "FAIL ax-watch did not end within 60 s"
    failures=$((failures + 1))
    kill "$WATCH"
    break
  fi
  tell "focus button"; line
  tell "focus entry"; line
  poll_pause 200000
done
check_jq "watched" "$(cat "$D2/watch.json")" \
  '.ok==true and ([.events[]|select(.notification=="AXFocusedUIElementChanged")]|length>0)'

echo "== typing, keys and paste reach the entry"
# One-shot commands: each is a process of its own, as a person's commands are.
x() { "$E" "$@"; }
tell "clear entry"; until line && [ "$LINE" = "cleared entry" ]; do [ -n "$LINE" ] || break; done
tell "focus entry"; line
TEXT='Grüße, ñ, 😀 and 東京'
check_jq "type" "$(x type "$TEXT")" '.ok==true'
until line && [ "$LINE" = "entry $TEXT" ]; do [ -n "$LINE" ] || break; done
check "typed text arrived" "$LINE" "entry $TEXT"
check_jq "cmd+a" "$(x key cmd+a)" '.ok==true'
check_jq "backspace" "$(x key backspace)" '.ok==true'
until line && [ "$LINE" = "entry " ]; do [ -n "$LINE" ] || break; done
check "the entry is empty" "$LINE" "entry "

echo "== the clipboard outlives the command that wrote it"
check_jq "clipboard-write" "$(x clipboard-write 'written by the engine')" '.ok==true'
check "xclip reads it" "$(xclip -o -selection clipboard)" "written by the engine"
printf 'written by xclip' | xclip -i -selection clipboard
check_jq "clipboard-read" "$(x clipboard-read)" '.ok==true and (tostring|contains("written by xclip"))'
check_jq "paste" "$(x paste 'pasted text')" '.ok==true'
until line && [ "$LINE" = "entry pasted text" ]; do [ -n "$LINE" ] || break; done
check "pasted into the entry" "$LINE" "entry pasted text"
check "the clipboard is as it was" "$(xclip -o -selection clipboard)" "written by xclip"

echo "== a click at the button's centre"
R=$(x targets --pid "$APP_PID" --role AXButton --label "Press Me")
read -r bx by < <(jq -r '.targets[0] | (.frame // .bounds) | "\(.x // .X) \(.y // .Y) \(.width // .Width) \(.height // .Height)"' <<<"$R" |
  awk '{printf "%d %d\n", $1 + $3 / 2, $2 + $4 / 2}')
check_jq "coordinate-click" "$(x coordinate-click --x "$bx" --y "$by")" '.ok==true'
until line && [ "$LINE" = clicked ]; do [ -n "$LINE" ] || break; done
check "clicked" "$LINE" "clicked"
tell "focus entry"; line; check "clicked once" "$LINE" "focused entry"

echo "== a dialog is answered through the dialog operation"
tell "open dialog"; line
APP_NAME=$(x frontmost | jq -r .name)
wait_until "the dialog is listed" bash -c "'$E' dialog-status --app '$APP_NAME' | jq -e '.ok==true' >/dev/null"
check_jq "dialog-action OK" "$(x dialog-action OK --app "$APP_NAME")" '.ok==true'
until line && [ "$LINE" = "dialog response -5" ]; do [ -n "$LINE" ] || break; done
check "the dialog answered" "$LINE" "dialog response -5"

echo "== a file chooser saves the name the dialog operation writes into it"
tell "open chooser $HOME"
until line && [ "$LINE" = "opened chooser" ]; do [ -n "$LINE" ] || break; done
chooser_listed() {
  "$E" dialog-status --app "$APP_NAME" | jq -e '.state.dialog==true and .state.title=="Choose a File"' >/dev/null
}
wait_until "the chooser is listed" chooser_listed
# Without a name the chooser's Save is insensitive: nothing to plan or press.
check_jq "no Save before a name" "$(x dialog-action Save --app "$APP_NAME")" \
  '.error.code=="dialog_action_not_found"'
check_jq "a dry run plans the press" "$(x dialog-action Cancel --app "$APP_NAME" --value 'not written.txt' --dry-run)" \
  '.ok==true and .status=="planned" and .dry_run==true and (.target_id|type=="string") and .selected_path_sha256==null'
mkdir -p "$HOME/a folder"
ELSEWHERE=$(scratch)/elsewhere.txt
printf 'elsewhere' >"$ELSEWHERE"
check_jq "a folder is no file to select" "$(x dialog-action Save --app "$APP_NAME" --select-path "$HOME/a folder")" \
  '.error.code=="select_path_not_found"'
check_jq "a file the chooser does not show" \
  "$(x dialog-action Save --app "$APP_NAME" --select-path "$ELSEWHERE")" \
  '.error.code=="dialog_file_not_visible"'
NAME='saved by the engine.txt'
check_jq "dialog-action Save with a name" "$(x dialog-action Save --app "$APP_NAME" --value "$NAME")" \
  '.ok==true and .status=="verified" and .verified==true and .exactly_once==true and .before.title=="Choose a File" and (.after==null or .after.token!=.before.token)'
said=()
until line && [ "$LINE" = "dialog response -5" ]; do [ -n "$LINE" ] || break; said+=("$LINE"); done
check "the chooser answered" "$LINE" "dialog response -5"
check "the chooser chose the file in the home" "$(printf '%s\n' "${said[@]}" | grep '^chosen ')" "chosen $HOME/$NAME"
check "the dry run wrote nothing" "$(printf '%s\n' "${said[@]}" | grep -c 'not written')" 0
tell "focus entry"; until line && [ "$LINE" = "focused entry" ]; do [ -n "$LINE" ] || break; done

echo "== a file picker opens the exact file the dialog operation selects in its list"
PICKED="$HOME/picked"
mkdir -p "$PICKED"
printf 'one' >"$PICKED/first file.txt"
printf 'two' >"$PICKED/second file.txt"
CHOSEN="$PICKED/second file.txt"
DIGEST=$(printf '%s' "$CHOSEN" | sha256sum | cut -d' ' -f1)
tell "open picker $PICKED"
until line && [ "$LINE" = "opened picker" ]; do [ -n "$LINE" ] || break; done
# The picker shows, then lists its folder, a moment after it is opened; until then the
# request finds no dialog or no visible file and touches nothing, so it is asked again (for
# at most 30 s).
# dialog_acted: the request (its reply in R) found the dialog and its file, or failed otherwise.
dialog_acted() {
  R=$(x dialog-action Open --app "$APP_NAME" --select-path "$CHOSEN")
  case "$(jq -r '.error.code // empty' <<<"$R")" in
    not_a_dialog | dialog_file_not_visible) return 1 ;;
  esac
}
poll_until 30 dialog_acted || true
check_jq "dialog-action Open with the exact file" "$R" \
  ".ok==true and .status==\"verified\" and .verified==true and .exactly_once==true and .before.title==\"Open a File\" and .selected_path_sha256==\"$DIGEST\""
check "the reply never holds the path" "$(grep -c 'second file' <<<"$R")" 0
said=()
until line && [ "$LINE" = "dialog response -5" ]; do [ -n "$LINE" ] || break; said+=("$LINE"); done
check "the picker answered" "$LINE" "dialog response -5"
check "the picker chose the exact file" "$(printf '%s\n' "${said[@]}" | grep '^chosen ')" "chosen $CHOSEN"
tell "focus entry"; until line && [ "$LINE" = "focused entry" ]; do [ -n "$LINE" ] || break; done

echo "== zenity is activated, placed and quit; a desktop entry is launched"
background zenity --info --text "Orvanel zenity"
ZENITY=${started_pids[-1]}
wait_until "zenity in app-list" zenity_listed
ZNAME=$(x app-list | jq -r "[.apps[]?, .applications[]? | select(.pid==$ZENITY) | .name][0]")
check_jq "app-activate" "$(x app-activate "$ZNAME")" '.ok==true'
ZWIN=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')
check "zenity is the active window" "$(xprop -id "$ZWIN" _NET_WM_PID | awk '{print $NF}')" "$ZENITY"
before=$(xwininfo -id "$ZWIN" | awk '/Absolute upper-left X/{print $NF}')
check_jq "window-move" "$(x window-move --app "$ZNAME" --x 300 --y 200)" '.ok==true'
after=$(xwininfo -id "$ZWIN" | awk '/Absolute upper-left X/{print $NF}')
[ "$before" != "$after" ] && check "xwininfo sees the move" ok ok || check "xwininfo sees the move" "$before" "not $after"
check_jq "app-quit" "$(x app-quit "$ZNAME")" '.ok==true'
wait_until "zenity ended" bash -c "! kill -0 $ZENITY 2>/dev/null"

mkdir -p "$XDG_DATA_HOME/applications"
# A program no other process runs, so that it can be told apart.
printf '[Desktop Entry]\nType=Application\nName=Orvanel E2E Launch\nExec=/usr/bin/sleep 301.25\n' \
  >"$XDG_DATA_HOME/applications/orvanel-e2e-launch.desktop"
check_jq "app-launch" "$(x app-launch "$XDG_DATA_HOME/applications/orvanel-e2e-launch.desktop")" '.ok==true'
launched() { pgrep -x -f '/usr/bin/sleep 301.25' >/dev/null; }
wait_until "the entry's program started" launched
for pid in $(pgrep -x -f '/usr/bin/sleep 301.25'); do kill "$pid"; done

echo "== a launch by an entry's Name is verified by what was launched, with its pid"
# The program is a child of the entry's shell (a launcher script's way), with its own name
# and window class: only the launched entry's id ties it to the entry.
printf '[Desktop Entry]\nType=Application\nName=Greeter Dialog\nExec=sh -c "zenity --entry --title Greeter; true"\n' \
  >"$XDG_DATA_HOME/applications/orvanel-e2e-greeter.desktop"
R=$(x app-launch "Greeter Dialog")
check_jq "launch verified" "$R" '.ok==true and .status=="verified" and .bundle_id=="orvanel-e2e-greeter" and (.pid|type)=="number"'
GREETER=$(jq -r .pid <<<"$R")
check "the launched pid is zenity's" "$(cat /proc/"$GREETER"/comm 2>/dev/null)" "zenity"
kill "$GREETER" 2>/dev/null

echo "== without a notification service, notify says that none answers"
check_jq "notify without a service" "$(x notify 'nobody hears this')" \
  '.error.code=="notification_failed" and .error.message=="no notification service answers on the session bus (org.freedesktop.Notifications)"'

echo "== a notification reaches the notification service of the session's bus"
NOTES=$(scratch)/notifications.jsonl
background /usr/bin/python3 "$SOURCE/tests/peers/notification_service.py" "$NOTES" --show
NOTIFICATION_SERVICE=${started_pids[-1]}
notes_ready() { grep -q '"ready"' "$NOTES" 2>/dev/null; }
wait_until "the notification service" notes_ready
check_jq "notify" "$(x notify 'Grüße from the real desktop' --title 'Orvanel X11')" '.ok==true'
check_jq "the service got it" "$(grep '"notify"' "$NOTES" | tail -1)" \
  '.summary=="Orvanel X11" and .body=="Grüße from the real desktop"'
notes_shown() { grep -q '"shown"' "$NOTES" 2>/dev/null; }
wait_until "the notification's window" notes_shown
echo "== notifications lists the shown notification, its title with its body"
notification_read() {
  x notifications | jq -e '.items | index({"title": "Orvanel X11", "body": "Grüße from the real desktop"})' >/dev/null
}
wait_until "the notification in the accessibility tree" notification_read
check_jq "notifications" "$(x notifications)" \
  '.ok==true and .readable==true and .items==[{"title":"Orvanel X11","body":"Grüße from the real desktop"}]'
# Its window would stand in the screen reads below.
kill "$NOTIFICATION_SERVICE"

echo "== a question from zenity is answered by pressing its button"
background zenity --question --text "Orvanel asks"
QUESTION=${started_pids[-1]}
yes_listed() { c targets --pid "$QUESTION" --role AXButton --label Yes | jq -e '.targets|length==1' >/dev/null; }
wait_until "zenity's Yes button" yes_listed
R=$(c targets --pid "$QUESTION" --role AXButton --label Yes)
check_jq "press Yes" "$(c act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")")" \
  '.ok==true'
wait_until "zenity ended" bash -c "! kill -0 $QUESTION 2>/dev/null"
answer=0
wait "$QUESTION" || answer=$?
check "zenity heard Yes" "$answer" 0

echo "== read-text keeps each line within the window that shows it"
# Two windows side by side, the right one over the left one's edge, their labels level:
# tesseract reads the two labels as one line.
background zenity --info --title "Left Pane" --text "Place Order" --width 360
LEFT=${started_pids[-1]}
background zenity --info --title "Right Pane" --text "Remember me" --width 360
RIGHT=${started_pids[-1]}
xdotool windowmove --sync "$(xdotool search --sync --name '^Left Pane$' | head -1)" 40 600
xdotool windowmove --sync "$(xdotool search --sync --name '^Right Pane$' | head -1)" 420 600
panes_read() {
  "$E" read-text --region 0,560,900,240 |
    jq -e '[.matches[].text] | any(test("Place")) and any(test("Remember"))' >/dev/null
}
wait_until "the panes' labels are read" panes_read
R=$("$E" read-text --region 0,560,900,240)
check_jq "each label is a line of its own" "$R" \
  '[.matches[].text] as $t | ($t|index("Place Order")) != null and ($t|index("Remember me")) != null'
check_jq "no line crosses the right pane's edge" "$R" \
  '[.matches[].bounds | select(.x < 420 and .x + .width > 420)] | length == 0'
# The whole screen with the two panes alone on it, its desktop black as a session without a
# wallpaper shows it: mostly dark.
for window in $(xdotool search --onlyvisible --name '^Orvanel Test Window$'); do xdotool windowminimize "$window"; done
wait_until "the test window is minimized" bash -c "! xdotool search --onlyvisible --name '^Orvanel Test Window$'"
check_jq "the whole screen on a black desktop reads both labels" "$("$E" read-text --limit 250)" \
  '[.matches[].text] as $t | ($t|index("Place Order")) != null and ($t|index("Remember me")) != null'
kill "$LEFT" "$RIGHT"

tell quit
verdict
