#!/usr/bin/env bash
# The pill and the agent cursor in real windows, inside a desktop session of their own
# (run_in_session.sh gives DISPLAY with openbox on a 1280 × 800 Xvfb): the pill's window is
# placed and drawn, its typing field takes what a user types and its send button sends it,
# the cursor overlay draws the arrow while clicks reach the window under it, the home
# window hangs under the pill, and the thinking card hangs under it without taking the
# focus or a click.
#
#   presence_windows_test.sh PROBE
set -euo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
source "$(dirname "$0")/../../../tests/e2e/poll_until.sh" "$work"
# The waits below are poll_quietly's (poll_until.sh). Their bounds are generous: they only
# matter when a check fails, and a loaded machine takes many seconds to start a program that
# maps a window.
# Each probe below holds its windows for a long wait and gets SIGUSR1 once the checks on
# them are done, which ends that wait (and runs the steps after it).
release() {
  kill -USR1 "$1" 2>/dev/null || true
}
# focused_on XID: the X input focus is on that window.
focused_on() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
# pixel FILE X Y: "R G B" of one pixel of a screenshot.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}

# 1. The listening pill hangs at the top centre, its red dot where the model draws it.
"$probe" pill --windows --char-width 0 '{"op":"set","mode":"listening","caption":"x"}' \
  '{"op":"wait","seconds":300}' >"$work/pill.out" 2>"$work/pill.err" &
pid=$!
poll_quietly 120 grep -q '"role":"pill"' "$work/pill.out" || fail "the pill's window was never mapped: $(cat "$work/pill.err")"
xid=$(grep -o '"xid":[0-9]*' "$work/pill.out" | head -1 | cut -d: -f2)
if [ -n "$xid" ]; then
  poll_quietly 30 sh -c "xwininfo -id $xid | grep -q 'Absolute upper-left X:  410'" || fail "the pill is not at x 410"
  info=$(xwininfo -id "$xid")
  grep -q 'Absolute upper-left Y:  0' <<<"$info" || fail "the pill is not at the top: $info"
  grep -q 'Width: 460' <<<"$info" || fail "the pill is not 460 wide"
  grep -q 'Height: 150' <<<"$info" || fail "the pill is not 150 high"
  dot() {
    import -window root "$work/shot.png" && [ "$(pixel "$work/shot.png" 695 30)" = "255 95 87" ]
  }
  poll_quietly 60 dot || fail "no red dot at (695, 30): $(pixel "$work/shot.png" 695 30)"
fi
release "$pid"
wait "$pid" || fail "the pill's run ended with $?"

# 2. Typing as a new user would: the text arrives once, trimmed.
"$probe" pill --windows '{"op":"open_typing"}' '{"op":"wait","seconds":300}' >"$work/type.out" 2>"$work/type.err" &
pid=$!
poll_quietly 120 grep -q '"role":"pill"' "$work/type.out" || fail "the typing pill was never mapped: $(cat "$work/type.err")"
xid=$(grep -o '"xid":[0-9]*' "$work/type.out" | head -1 | cut -d: -f2)
# The field takes the focus with the window, on the frame after the window mapped.
poll_quietly 30 focused_on "$xid" || fail "the typing pill never took the focus"
xdotool type '  hello  '
xdotool key Return
poll_quietly 30 grep -q '"event":"submit"' "$work/type.out" || fail "the typed request was never submitted"
release "$pid"
wait "$pid" || fail "the typing run ended with $?"
submits=$(grep -c '"event":"submit"' "$work/type.out" || true)
[ "$submits" = 1 ] || fail "expected one submit, got $submits: $(cat "$work/type.out")"
grep -q '"text":"hello"' "$work/type.out" || fail "the submit is not \"hello\""

# 2b. The send button sends what was typed, trimmed, as one submit; the field closes.
"$probe" pill --windows '{"op":"open_typing"}' '{"op":"state"}' '{"op":"wait","seconds":300}' '{"op":"state"}' \
  >"$work/send.out" 2>"$work/send.err" &
pid=$!
poll_quietly 120 grep -q '"role":"pill"' "$work/send.out" || fail "the typing pill was never mapped: $(cat "$work/send.err")"
xid=$(grep -o '"xid":[0-9]*' "$work/send.out" | head -1 | cut -d: -f2)
poll_quietly 30 focused_on "$xid" || fail "the typing pill never took the focus"
xdotool type ' send me '
# The button's centre on the screen: the window stands at (410, 0), 150 high; the pill's
# frame is y up, the button 26 wide, 42 from the pill's right edge, centred 22 above its bottom.
read -r fx fy fw < <(jq -r 'select(.event == "state") | .frame | "\(.[0]) \(.[1]) \(.[2])"' "$work/send.out" | head -1)
bx=$(awk -v x="$fx" -v w="$fw" 'BEGIN {printf "%d", 410 + x + w - 29}')
by=$(awk -v y="$fy" 'BEGIN {printf "%d", 150 - y - 22}')
# The click reaches the pill after the typed keys, in the order the server sent them.
xdotool mousemove "$bx" "$by" click 1
poll_quietly 30 grep -q '"event":"submit"' "$work/send.out" || fail "the send button never submitted"
release "$pid"
wait "$pid" || fail "the send run ended with $?"
submits=$(grep -c '"event":"submit"' "$work/send.out" || true)
[ "$submits" = 1 ] || fail "the send button: expected one submit, got $submits: $(cat "$work/send.out")"
grep '"event":"submit"' "$work/send.out" | grep -q '"text":"send me"' || fail "the send button did not send \"send me\""
tail -1 "$work/send.out" | grep -q '"typing":false' || fail "the field stayed open after sending"

# 3. The cursor overlay draws the blue arrow and lets clicks through.
xmessage -geometry 400x200+200+200 hi >/dev/null 2>&1 &
xmessage_pid=$!
poll_quietly 60 sh -c "xdotool search --name xmessage" || poll_quietly 60 sh -c "xdotool search --class Xmessage"
"$probe" cursor --windows '{"op":"move","x":300,"y":300}' '{"op":"wait","seconds":300}' >"$work/cursor.out" \
  2>"$work/cursor.err" &
pid=$!
poll_quietly 120 grep -q '"event":"landed"' "$work/cursor.out" || fail "the cursor never landed: $(cat "$work/cursor.err")"
overlay=$(grep -o '"role":"cursor","screen":[0-9]*,"xid":[0-9]*' "$work/cursor.out" | grep -o '[0-9]*$' || true)
blue() {
  import -window root "$work/cursor.png" &&
    [ "$(convert "$work/cursor.png" -crop 41x41+280+280 -depth 8 txt:- |
      awk -F'[(,)]' 'NR>1 && $5>=200 && $5-$3>=60 {n++} END {print n+0}')" -gt 0 ]
}
poll_quietly 60 blue || fail "no blue arrow near (300, 300)"
under=$(xdotool mousemove 300 300 getmouselocation --shell | sed -n 's/^WINDOW=//p')
[ -n "$under" ] && [ "$under" != "$overlay" ] || fail "the pointer at the cursor finds the overlay ($under)"
release "$pid"
wait "$pid" || fail "the cursor's run ended with $?"
kill "$xmessage_pid" 2>/dev/null || true
wait "$xmessage_pid" 2>/dev/null || true

# 4. The home window hangs under the pill, centred on the screen.
mkdir -p "$work/chats" "$work/skills"
CORVANTIS_CHATS_DIR=$work/chats CORVANTIS_SKILLS_DIR=$work/skills \
  "$probe" home --windows '{"op":"show"}' '{"op":"wait","seconds":300}' >"$work/home.out" 2>"$work/home.err" &
pid=$!
poll_quietly 120 grep -q '"role":"home"' "$work/home.out" || fail "the home window was never mapped: $(cat "$work/home.err")"
grep -q '"event":"placed","frame":\[430,268,420,480\]' "$work/home.out" ||
  grep '"event":"placed"' "$work/home.out" | grep -q '"frame":\[430,268,420,480\]' ||
  fail "the home window was placed at $(grep '"placed"' "$work/home.out")"
xid=$(grep '"role":"home"' "$work/home.out" | grep -o '"xid":[0-9]*' | head -1 | cut -d: -f2)
if [ -n "$xid" ]; then
  poll_quietly 30 sh -c "xwininfo -id $xid | grep -q 'Absolute upper-left X:  430'" || fail "the home window is not at x 430"
  info=$(xwininfo -id "$xid")
  grep -q 'Absolute upper-left Y:  52' <<<"$info" || fail "the home window does not hang from y 52: $info"
  grep -q 'Width: 420' <<<"$info" && grep -q 'Height: 480' <<<"$info" || fail "the home window is not 420 x 480: $info"
fi
release "$pid"
wait "$pid" || fail "the home run ended with $?"

# 5. The thinking card hangs 10 points under the pill, takes no focus and lets clicks through.
xmessage -geometry 400x200+440+20 hi >/dev/null 2>&1 &
xmessage_pid=$!
poll_quietly 60 sh -c "xdotool search --class Xmessage"
poll_quietly 30 sh -c "xdotool getwindowfocus getwindowname | grep -q xmessage" || true
focus=$(xdotool getwindowfocus 2>/dev/null || true)
"$probe" thinking --windows '{"op":"begin"}' '{"op":"step","text":"looking"}' '{"op":"wait","seconds":300}' \
  >"$work/thinking.out" 2>"$work/thinking.err" &
pid=$!
poll_quietly 120 grep -q '"role":"thinking"' "$work/thinking.out" ||
  fail "the thinking card was never mapped: $(cat "$work/thinking.err")"
xid=$(grep '"role":"thinking"' "$work/thinking.out" | grep -o '"xid":[0-9]*' | head -1 | cut -d: -f2)
if [ -n "$xid" ]; then
  # Grown to one row in 0.4 s; its top stays 800 - (748 - 10) = 62 from the screen's top.
  poll_quietly 30 sh -c "xwininfo -id $xid | grep -q 'Height: 78'" || fail "the card never grew to 78 high"
  info=$(xwininfo -id "$xid")
  grep -q 'Absolute upper-left X:  470' <<<"$info" && grep -q 'Absolute upper-left Y:  62' <<<"$info" &&
    grep -q 'Width: 340' <<<"$info" || fail "the card is not 340 wide at (470, 62): $info"
  [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$focus" ] || fail "the card took the focus"
  under=$(xdotool mousemove 640 100 getmouselocation --shell | sed -n 's/^WINDOW=//p')
  [ -n "$under" ] && [ "$under" != "$xid" ] || fail "the pointer over the card finds the card ($under)"
fi
release "$pid"
wait "$pid" || fail "the thinking run ended with $?"
kill "$xmessage_pid" 2>/dev/null || true
wait "$xmessage_pid" 2>/dev/null || true

[ "$failures" = 0 ] && echo "presence windows: all checks passed"
exit $((failures > 0))
