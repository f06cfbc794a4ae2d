#!/usr/bin/env bash
# A demonstration on a real X display (Xvfb, openbox) recorded as the user made it, with a
# speech key for the realtime stand-in: two windows of the GTK test application and the GTK
# form (a second application) at known places; Right Alt starts teaching, three clicks go
# across both applications with typing after each, Ctrl+End ends the typing, and Right Alt
# ends the demonstration right after it; Right Ctrl 0.2 s later and Right Alt again start a
# second demonstration at once, which keeps the click and typing made in it. The recording's
# log must hold every click at its own point (within 3 px) in the window it was made in,
# every typing burst in the window it was typed in, Ctrl+End as "ctrl+end", all in the order
# they were made; a video that covers most of the demonstration, and every frame it names on
# disk, written within 1 s of the frame's moment, unless its line says why there is none.
# One round runs alone, the next ones under a busy loop on each processor the app runs on.
# An application's name is compared without case: the desktop names one from its accessible
# name or from its window class, which differ in case.
#
#   ORVANEL_TEACH_DEMO_ROUNDS=N   rounds under load (default 1)
source "$(dirname "$0")/app_common.sh"
source "$(dirname "$0")/cpu_load.sh"
source "$(dirname "$0")/keyed_app.sh"
source "$(dirname "$0")/teach_video.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY

keyed_app_setup

# The gesture key in Xvfb's keymap.
RIGHT_CTRL=105
RIGHT_ALT=108
tap() { xdotool keydown "$1" keyup "$1"; }

# The peers' processes, ended at exit.
PEER_PIDS=
end_at_exit PEER_PIDS

# A window's id by its exact title, once it is mapped.
window_id() {
  local id
  poll "no window \"$1\"" bash -c "xdotool search --onlyvisible --name '^$1\$' > '$T/wid' 2> /dev/null && [ -s '$T/wid' ]"
  id=$(head -1 "$T/wid")
  echo "$id"
}
# place ID X Y: moves the window near X Y and sets WX WY to where its client area's
# top-left corner then is, once the server has it there.
place() {
  poll "window $1 did not move near $2,$3" bash -c \
    "xdotool windowmove $1 $2 $3 > /dev/null 2>&1; xwininfo -id $1 > '$T/geometry' &&
     awk '/Absolute upper-left X/{x=\$NF}/Absolute upper-left Y/{y=\$NF}END{exit !(x>=$2 && x<$2+40 && y>=$3 && y<$3+40)}' '$T/geometry'"
  read -r WX WY < <(awk '/Absolute upper-left X/{x=$NF}/Absolute upper-left Y/{y=$NF}END{print x, y}' "$T/geometry")
}

# The peers of a round: the test application's main window and its second window, and the
# form, each at a known place. MAIN, SECOND and FORM are their ids.
start_peers() {
  # One after the other: each says it is ready only once its window is the active one.
  exec 5> >(exec /usr/bin/python3 "$SRC/tests/peers/gtk_test_app.py" > "$T/test_app.out" 2>&1)
  PEER_PIDS="$PEER_PIDS $!"
  poll "the test application is not ready: $(cat "$T/test_app.out")" grep -qx ready "$T/test_app.out"
  exec 6> >(exec /usr/bin/python3 "$SRC/tests/peers/gtk_form_app.py" > "$T/form_app.out" 2>&1)
  PEER_PIDS="$PEER_PIDS $!"
  poll "the form is not ready: $(cat "$T/form_app.out")" grep -qx ready "$T/form_app.out"
  echo "open second" >&5
  poll "no second window: $(cat "$T/test_app.out")" grep -qx 'opened second' "$T/test_app.out"
  MAIN=$(window_id "Orvanel Test Window")
  SECOND=$(window_id "Orvanel Second Window")
  FORM=$(window_id "Orvanel Form Window")
  # The click points: well inside each window's client area.
  place "$MAIN" 100 80
  MAIN_AT="$((WX + 200)) $((WY + 220))"
  place "$SECOND" 800 80
  SECOND_AT="$((WX + 150)) $((WY + 100))"
  place "$FORM" 800 300
  FORM_AT="$((WX + 200)) $((WY + 50))"
}
stop_peers() {
  exec 5>&- 6>&-
  local pid
  for pid in $PEER_PIDS; do kill "$pid" 2> /dev/null || true; done
  for pid in $PEER_PIDS; do wait "$pid" 2> /dev/null || true; done
  PEER_PIDS=
}

# recording N: the folder of the round's Nth demonstration (folders are named by their start).
recording() { dirname "$(find "$HOME" -name events.jsonl -path '*/teach/*' | sort | sed -n "${1}p")"; }
# since T: the seconds from Unix time T until now.
since() { awk -v t="$1" -v n="${EPOCHREALTIME/,/.}" 'BEGIN {printf "%.2f", n - t}'; }

# checks_media LABEL FOLDER ENDED: the finished recording's pictures. At least one video
# segment is named; each one named is an MP4 that ffprobe reads to a duration, and together
# they cover most (over half) of the demonstration, from its "teaching started" line to
# ENDED, the Unix time at which the user ended it (the time the stop then takes to finish
# the video is not the user's); every frame the log names, taken or still, is a file of the
# recording.
checks_media() {
  local label=$1 folder=$2 ended=$3 covered seconds frame
  poll "$label: the video's stills were never taken: $(lines | tail -20)" logged 'teach: [0-9]* frames from'
  [ -f "$folder/session.json" ] || fail "$label: no finished recording: $(lines | tail -20)"
  jq -e -s 'any(.[]; .kind=="video" or .kind=="video_started")' "$folder/events.jsonl" > /dev/null ||
    fail "$label: the recording names no video segment: $(head -c 2000 "$folder/events.jsonl")"
  count_video "$label" "$folder"
  covered=$VIDEO_SECONDS
  seconds=$(jq -r --argjson ended "$ended" 'select(.kind=="note" and .text=="teaching started") | $ended - .t' \
    "$folder/events.jsonl")
  awk -v c="$covered" -v s="$seconds" 'BEGIN {exit !(c > s / 2)}' ||
    fail "$label: the video covers $covered s of the $seconds s demonstration"
  echo "$label: the video covers $covered s of the $seconds s demonstration"
  local frames=0 frame t missing
  for frame in $(jq -r 'select(.kind=="frame" and .missing==null) | .frame' "$folder/events.jsonl"); do
    [ -s "$folder/$frame" ] || fail "$label: the log names $frame, which is not on disk: $(ls "$folder/frames" 2>&1)"
    frames=$((frames + 1))
  done
  [ "$frames" -gt 0 ] || fail "$label: the log names no frame"
  # A screenshot frame's picture was written within 1 s of the frame's moment (its "t", to the
  # hundredth), never later.
  while read -r frame t; do
    awk -v m="$(date -r "$folder/$frame" +%s.%N)" -v t="$t" 'BEGIN {exit !(m <= t + 1.01)}' ||
      fail "$label: $frame was written at $(date -r "$folder/$frame" +%s.%N), more than 1 s after its frame at $t"
  done < <(jq -r 'select(.kind=="frame" and .source==null and .missing==null) | "\(.frame) \(.t)"' "$folder/events.jsonl")
  # A frame without a picture says why.
  missing=$(jq -r 'select(.kind=="frame" and .missing!=null) | "\(.frame): \(.missing)"' "$folder/events.jsonl")
  [ -z "$missing" ] || echo "$label: frames without a picture: $missing"
}

# click X Y: a left click at a global point, then the pointer moves on at once, as a hand does.
click() { xdotool mousemove "$1" "$2" click 1 mousemove 640 790; }
# active ID: once the window manager names window ID the active one, where a user's typing
# goes next (a window manager under load may still be moving the focus after the click); a
# request it dropped is made again, as a user clicks again.
active() {
  poll_until "${POLL_SECONDS:-60}" bash -c \
    "[ \"\$(xdotool getactivewindow 2> /dev/null)\" = '$1' ] || { xdotool windowactivate '$1' 2> /dev/null; false; }" ||
    fail "window $1 ($(xdotool getwindowname "$1" 2>&1)) never became active; the active one is" \
      "$(xdotool getactivewindow getwindowname 2>&1); openbox: $(tail -c 1000 "$T/openbox.log")"
}

# round LABEL [loaded]: one demonstration, checked.
round() {
  local label=$1 loaded=${2:-}
  start_desktop
  start_peers
  start_keyed_app
  poll "$label: no key listener: $(lines | tail -20)" logged 'tap installed'
  [ -z "$loaded" ] || start_cpu_load 120
  tap $RIGHT_ALT
  poll "$label: Right Alt did not start teaching: $(lines | tail -20)" logged 'teach started: '
  # The second window has the focus before the demonstration, as the user left it.
  active "$SECOND"
  # Three clicks across both applications, typing after each once its window has the focus,
  # Ctrl+End last; the end comes at once after it.
  # shellcheck disable=SC2086
  click $MAIN_AT
  active "$MAIN"
  xdotool type --delay 40 alpha
  # shellcheck disable=SC2086
  click $FORM_AT
  active "$FORM"
  xdotool type --delay 40 beta
  # shellcheck disable=SC2086
  click $SECOND_AT
  active "$SECOND"
  xdotool type --delay 40 gamma
  xdotool key ctrl+End
  local ended=${EPOCHREALTIME/,/.}
  tap $RIGHT_ALT
  # The user goes on at once: Right Ctrl 0.2 s after the end, then Right Alt for another
  # demonstration. Both are answered, and the second demonstration keeps what is done in it.
  xdotool sleep 0.2 keydown $RIGHT_CTRL keyup $RIGHT_CTRL
  local ctrl_at=${EPOCHREALTIME/,/.}
  tap $RIGHT_ALT
  local again_at=${EPOCHREALTIME/,/.}
  poll "$label: the demonstration did not end: $(lines | tail -20)" logged 'teach stopped: '
  poll "$label: Right Ctrl after the end was not answered: $(lines | tail -20)" logged 'toggle from right'
  echo "$label: Right Ctrl answered within $(since "$ctrl_at") s"
  poll "$label: the second Right Alt did not start teaching: $(lines | tail -20)" \
    bash -c "[ \$(grep -ci 'teach started: ' '$LOG') -ge 2 ]"
  echo "$label: the second demonstration started within $(since "$again_at") s"
  # shellcheck disable=SC2086
  click $MAIN_AT
  active "$MAIN"
  xdotool type --delay 40 delta
  tap $RIGHT_ALT
  poll "$label: the second demonstration did not end: $(lines | tail -20)" \
    bash -c "[ \$(grep -ci 'teach stopped: ' '$LOG') -ge 2 ]"
  [ -z "$loaded" ] || stop_cpu_load

  local folder
  folder=$(recording 1)
  EV=$folder/events.jsonl
  [ -f "$EV" ] || fail "$label: no recording: $(lines | tail -20)"
  cp "$EV" "$T/events.$label.jsonl"
  check "$label: every action, where and in order" '
    [.[] | select(.kind=="click" or .kind=="type" or .kind=="key")] as $a |
    def near($e; $at): ($at | split(" ") | map(tonumber)) as [$x, $y] |
      ($e.x - $x | fabs) <= 3 and ($e.y - $y | fabs) <= 3;
    ($a | length) == 7
    and ($a | map(.kind)) == ["click","type","click","type","click","type","key"]
    and near($a[0]; $main) and near($a[2]; $form) and near($a[4]; $second)
    and ($a[1].text == "alpha") and ($a[3].text == "beta") and ($a[5].text == "gamma")
    and ($a[6].keys == "ctrl+end")
    and ([$a[0,1] | .window] == ["Orvanel Test Window","Orvanel Test Window"])
    and ([$a[2,3] | .window] == ["Orvanel Form Window","Orvanel Form Window"])
    and ([$a[4,5,6] | .window] == ["Orvanel Second Window","Orvanel Second Window","Orvanel Second Window"])
    and ($a | map(.app) | all(type=="string" and length > 0))
    and ([$a[0,1,4,5,6] | .app | ascii_downcase] | unique | length) == 1
    and ([$a[2,3] | .app | ascii_downcase] | unique | length) == 1
    and ($a[0].app | ascii_downcase) != ($a[2].app | ascii_downcase)' "$EV" --arg main "$MAIN_AT" --arg form "$FORM_AT" --arg second "$SECOND_AT"
  check "$label: the end note is last but for the stills" \
    '[.[] | select(.source!="video")] | last | .kind=="note" and .text=="teaching ended"' "$EV"
  check "$label: the summary counts the seven actions" '.[0].actions == 7' "$folder/session.json"
  checks_media "$label" "$folder" "$ended"
  local second
  second=$(recording 2)
  [ -f "$second/session.json" ] || fail "$label: no second recording: $(lines | tail -20)"
  cp "$second/events.jsonl" "$T/events.$label.second.jsonl"
  check "$label: the second demonstration keeps its click and typing" '
    [.[] | select(.kind=="click" or .kind=="type")] as $a |
    ($a | map(.kind)) == ["click","type"] and ($a[1].text == "delta")
    and ($a[0].window == "Orvanel Test Window")' "$second/events.jsonl"
  echo "$label: ok"
  stop_app
  stop_peers
  stop_desktop
}

round "alone"
for n in $(seq "${ORVANEL_TEACH_DEMO_ROUNDS:-1}"); do round "loaded $n" loaded; done
echo "PASS"
