#!/usr/bin/env bash
# corvantis-probe notch|theme|notice|loader: the housing's rectangles and the hover
# debouncer, the palette and the glass, the notice's scheduling, growth and eighth-line cut, and
# the loader's counter and animations, headless on virtual time; then the notice in a real
# window of a desktop session of its own (Xvfb and openbox, no compositor), which takes no
# focus and lets the pointer through, and the pill's window, cut to what it draws.
#
#   app_presence_panels_test.sh            (the headless checks, then the window check)
#   app_presence_panels_test.sh --windows  (the window check alone, inside the session)
source "$(dirname "$0")/app_common.sh"
unset ORVANEL_DESKTOP
# Failures are lines of a file, so the checks that run side by side in subshells count too.
fail() {
  echo "FAIL: $*" >&2
  echo "$*" >>"$T/failures"
}
failures() { [ -f "$T/failures" ] && wc -l <"$T/failures" || echo 0; }
# check NAME FILTER FILE: the jq filter holds on the file's lines taken as one array.
check() {
  jq -e -s "$2" "$3" >/dev/null || fail "$1: $(head -c 3000 "$3")"
}
# The waits below are poll_quietly's (poll_until.sh). Their bounds are generous: they only
# matter when a check fails, and a loaded machine takes many seconds to start a program that
# maps a window.

notice_windows() {
  # A focused window of another program.
  xmessage -geometry +20+600 hi &
  local xmessage_pid=$!
  poll_quietly 60 sh -c "xdotool search --name '^xmessage$' >/dev/null" || fail "xmessage never appeared"
  local other
  other=$(xdotool search --name '^xmessage$' | head -1)
  # The window manager may still be starting: activation is asked again until it holds.
  focus_other() {
    xdotool windowactivate "$other" >/dev/null 2>&1 || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ]
  }
  poll_quietly 60 focus_other || fail "xmessage never took the focus"
  local before
  before=$(xdotool getwindowfocus)
  # The notice is held for a long wait, which SIGUSR1 ends once the checks on it are done.
  "$P" notice --windows '{"op":"show","title":"History","body":"b"}' '{"op":"wait","seconds":300}' \
    >"$T/win.out" 2>"$T/win.err" &
  local pid=$!
  poll_quietly 120 grep -q '"role":"notice"' "$T/win.out" || fail "the notice's window was never mapped: $(cat "$T/win.err")"
  local xid
  xid=$(grep -o '"xid":[0-9]*' "$T/win.out" | head -1 | cut -d: -f2)
  if [ -n "$xid" ]; then
    poll_quietly 30 sh -c "xwininfo -id $xid | grep -q 'Map State: IsViewable'" || fail "the notice is not viewable"
    local info
    info=$(xwininfo -id "$xid")
    grep -q 'Absolute upper-left X:  410' <<<"$info" || fail "the notice is not at x 410: $info"
    grep -q 'Absolute upper-left Y:  60' <<<"$info" || fail "the notice is not at y 60, below the pill: $info"
    grep -q 'Width: 460' <<<"$info" || fail "the notice is not 460 wide"
    grep -q 'Height: 112' <<<"$info" || fail "the notice is not 112 high"
    [ "$(xdotool getwindowfocus)" = "$before" ] || fail "the notice took the focus"
    # The pointer over the notice's centre is over whatever lies below, never the notice.
    xdotool mousemove 640 90
    eval "$(xdotool getmouselocation --shell)"
    [ "${WINDOW:-}" != "$xid" ] || fail "the pointer lands on the notice"
    [ "$(xdotool getwindowfocus)" = "$before" ] || fail "the focus moved after the pointer did"
  fi
  kill -USR1 "$pid" 2>/dev/null || true
  wait "$pid" || fail "the notice's run ended with $?"
  kill "$xmessage_pid" 2>/dev/null || true
  wait "$xmessage_pid" 2>/dev/null || true
}

# pixel X Y: the screen's colour at one point, as #RRGGBB.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1
}

not_backdrop() { [ "$(pixel "$1" "$2")" != '#00C000' ]; }
is_backdrop() { [ "$(pixel "$1" "$2")" = '#00C000' ]; }

pill_windows() {
  # No compositor runs in the session: the pill's window is cut to what it draws, so its
  # corner and the margin beside the pill show the window below and let its clicks through.
  /usr/bin/python3 "$ORVANEL_SOURCE_DIR/tests/peers/click_backdrop.py" >"$T/backdrop.out" 2>"$T/backdrop.err" &
  local backdrop_pid=$!
  poll_quietly 60 grep -q '^ready$' "$T/backdrop.out" || fail "the backdrop never appeared: $(cat "$T/backdrop.err")"
  "$P" pill --windows '{"op":"set","mode":"listening"}' '{"op":"wait","seconds":1}' '{"op":"state"}' \
    '{"op":"wait","seconds":300}' \
    >"$T/pill.out" 2>"$T/pill.err" &
  local pid=$!
  poll_quietly 120 grep -q '"role":"pill"' "$T/pill.out" || fail "the pill's window was never mapped: $(cat "$T/pill.out" "$T/pill.err")"
  local xid
  xid=$(grep -o '"role":"pill","xid":[0-9]*' "$T/pill.out" | head -1 | grep -o '[0-9]*$')
  if [ -n "$xid" ] && poll_quietly 30 grep -q '"event":"state"' "$T/pill.out"; then
    poll_quietly 30 sh -c "xwininfo -id $xid | grep -q 'Map State: IsViewable'" || fail "the pill is not viewable"
    local info left top
    info=$(xwininfo -id "$xid")
    left=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    top=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    # The pill's frame counts from the canvas's bottom; the window's from its top.
    local inside margin
    inside=$(jq -r 'select(.event == "state") | .frame as [$x, $y, $w, $h]
      | "\($x + $w / 2 | floor) \(150 - $y - $h / 2 | floor)"' "$T/pill.out")
    margin=$(jq -r 'select(.event == "state") | .frame as [$x, $y, $w, $h]
      | if (150 - $y - $h) > $y then "\($x + $w / 2 | floor) \((150 - $y - $h) / 2 | floor)"
        else "\($x + $w / 2 | floor) \(150 - $y / 2 | floor)" end' "$T/pill.out")
    local ix iy
    read -r ix iy <<<"$inside"
    poll_quietly 60 not_backdrop $((left + ix)) $((top + iy)) || fail "the pill does not show at its centre"
    local point x y
    for point in "5 5" "$margin"; do
      read -r x y <<<"$point"
      x=$((left + x))
      y=$((top + y))
      [ "$(pixel "$x" "$y")" = '#00C000' ] || fail "the pill's window draws at $x,$y: $(pixel "$x" "$y")"
      xdotool mousemove "$x" "$y" click 1
      poll_quietly 30 grep -q "^press $x $y\$" "$T/backdrop.out" || fail "a click at $x,$y did not reach the window below"
    done
    # A compositing manager starts: the window keeps its whole rectangle for the compositor
    # to blend, so (with nothing blending here) its corner no longer shows the backdrop. When
    # it stops, the window is cut to what it draws again.
    local corner_x=$((left + 5)) corner_y=$((top + 5))
    /usr/bin/python3 "$ORVANEL_SOURCE_DIR/tests/peers/compositor_owner.py" >"$T/cm.out" 2>"$T/cm.err" &
    local cm_pid=$!
    poll_quietly 60 grep -q '^ready$' "$T/cm.out" || fail "the compositor stand-in never owned its selection: $(cat "$T/cm.err")"
    poll_quietly 60 not_backdrop "$corner_x" "$corner_y" || fail "the pill's shape stayed cut after a compositor started"
    kill "$cm_pid" 2>/dev/null || true
    wait "$cm_pid" 2>/dev/null || true
    poll_quietly 60 is_backdrop "$corner_x" "$corner_y" || fail "the pill's shape was not cut again after the compositor stopped"
    # The corner was clicked once already: this click is the second press there.
    xdotool mousemove "$corner_x" "$corner_y" click 1
    poll_quietly 30 sh -c "[ \$(grep -c '^press $corner_x $corner_y\$' '$T/backdrop.out') -ge 2 ]" ||
      fail "after the compositor stopped, a click at the pill's corner did not reach the window below"
  fi
  kill -USR1 "$pid" 2>/dev/null || true
  wait "$pid" || fail "the pill's run ended with $?"
  kill "$backdrop_pid" 2>/dev/null || true
  wait "$backdrop_pid" 2>/dev/null || true
}

if [ "${1:-}" = --windows ]; then
  notice_windows
  pill_windows
  [ "$(failures)" = 0 ] || { echo "$(failures) check(s) failed" >&2; exit 1; }
  exit 0
fi

# 9, last bullet, started first as it waits on its own X server: the notice in a real
# window takes no focus and lets the pointer through. Its bound leaves a loaded machine
# minutes to start the server, the window manager and the windows, under the script's own.
timeout 300 bash "$ORVANEL_SOURCE_DIR/tests/x11_session/run_in_session.sh" --no-accessibility-bus --whole-leak-stacks -- \
  bash "$0" --windows >"$T/session.out" 2>&1 &
session_pid=$!

# The headless checks run in two groups side by side.
geometry_and_theme() {
  # 7. The housing and the hover (the edge cases are the unit tests' tables).
  "$P" notch make '{"screen":[0,0,1512,982],"safe_top":32,"left":[0,950,656,32],"right":[856,950,656,32]}' >"$T/n1"
  check "a housing" '.[0] == {"screen":[0,0,1512,982],"closed":[656,950,200,32],"open":[556,920,400,62]}' "$T/n1"
  "$P" notch make '{"screen":[0,0,1512,982],"safe_top":32,"left":[0,950,656,32],"right":[656,950,856,32]}' >"$T/n2"
  check "no housing for touching areas" '.[0] == null' "$T/n2"
  "$P" notch hover in@0 in@0.1 in@0.2 in@0.3 out@0.5 out@0.8 in@0.9 out@1.0 out@1.3 out@1.45 >"$T/h"
  check "hover with a restarted outside run" '.[0] == [null,null,null,true,null,null,null,null,null,false]' "$T/h"

  # 8. The palette and the glass.
  "$P" theme colors >"$T/c"
  check "palette" '.[0] as $c | def near($a; $b): ([$a, $b] | transpose | map((.[0] - .[1]) | fabs < 0.0001) | all);
    near($c.ink; [35/255, 32/255, 107/255, 1]) and near($c.ink2; [35/255, 32/255, 107/255, 0.72])
    and near($c.ink3; [35/255, 32/255, 107/255, 0.5]) and near($c.ink4; [35/255, 32/255, 107/255, 0.32])
    and near($c.line; [35/255, 32/255, 107/255, 0.1]) and near($c.frostFill; [1, 1, 1, 0.42])
    and near($c.rim; [1, 1, 1, 0.88]) and near($c.shadow; [61/255, 123/255, 1, 0.1])
    and near($c.rec; [1, 75/255, 67/255, 1]) and near($c.ok; [47/255, 191/255, 113/255, 1])
    and near($c.floatingShadow; [40/255, 20/255, 60/255, 1])' "$T/c"
  "$P" theme color 2FBF71 1 >"$T/ok"
  jq -e --slurpfile c "$T/c" '. == $c[0].ok' "$T/ok" >/dev/null || fail "theme color 2FBF71 1 is not ok: $(cat "$T/ok")"
  "$P" theme glass 300 44 --radius 22 --out "$T/glass.png" >"$T/g1"
  check "expanded glass" '.[0] | .tint == [[1,1,1,0.72],[1,1,1,0.62]] and .bottom == {"frame":[22,0,256,1],"hidden":false}
    and (.rim_hidden | not) and (.effect_hidden | not) and .shadow_opacity == 0.18 and .contact_opacity == 0.1' "$T/g1"
  [ "$(identify -format '%wx%h' "$T/glass.png" 2>/dev/null)" = 600x88 ] || fail "the glass's picture is not 600 × 88"
  "$P" theme glass 300 44 --radius 22 --collapsed >"$T/g2"
  check "collapsed glass" '.[0] | .effect_hidden and .rim_hidden and .bottom.hidden and .tint == [[0,0,0,1],[0,0,0,1]]
    and .shadow_opacity == 0 and .contact_opacity == 0' "$T/g2"
}

notice_and_loader() {
  # 9. The notice's scheduling, its upper-cased title, its growth to eight lines and its picture.
  "$P" notice '{"op":"show","title":"History","body":"Recording paused.","hide_after":3}' '{"op":"state"}' \
    '{"op":"wait","seconds":2}' '{"op":"show","title":"Microphone","body":"Allow the microphone."}' \
    '{"op":"wait","seconds":2}' '{"op":"state"}' '{"op":"hide","after":0}' '{"op":"state"}' '{"op":"wait","seconds":0}' \
    '{"op":"state"}' >"$T/notice"
  check "notice states" 'length == 4
    and (.[0] | .shown and .title == "HISTORY" and .origin == [410,628] and .hide_due == 3 and .lines == 1)
    and (.[1] | .t == 4 and .shown and .title == "MICROPHONE" and .hide_due == null)
    and (.[2] | .shown) and (.[3] | .shown | not)' "$T/notice"
  words=$(printf 'word%.0s ' $(seq 200))
  "$P" notice "{\"op\":\"show\",\"title\":\"t\",\"body\":\"$words\"}" '{"op":"state"}' \
    "{\"op\":\"render\",\"out\":\"$T/notice.png\"}" >"$T/long"
  check "eight lines" '.[0].lines == 8' "$T/long"
  [ "$(identify -format '%wx%h' "$T/notice.png" 2>/dev/null)" = 920x424 ] || fail "the notice's picture is not 920 × 424"

  # 10. The loader's counter and animations.
  "$P" loader '{"op":"format","seconds":5}' '{"op":"format","seconds":59.96}' '{"op":"format","seconds":60}' \
    '{"op":"format","seconds":125}' >"$T/f"
  check "counter formats" 'map(.text) == ["5.0s","60.0s","1m 0.0s","2m 5.0s"]' "$T/f"
  "$P" loader --char-width 10 '{"op":"start","text":"Writing up your skill"}' '{"op":"wait","seconds":5.05}' \
    '{"op":"state"}' "{\"op\":\"render\",\"out\":\"$T/loader.png\"}" >"$T/l1"
  check "running loader" '.[0] | .counter == "5.0s" and .running and .content_width == 305 and .counter_frame[0] == 247
    and (.animations.cells | length == 9 and all(. == ["pulse"])) and .animations.shimmer == ["shimmer"]' "$T/l1"
  [ "$(identify -format '%w' "$T/loader.png" 2>/dev/null)" = 610 ] || fail "the loader's picture is not 610 wide"
  "$P" loader --reduce-motion --char-width 10 '{"op":"start","text":"Writing up your skill"}' \
    '{"op":"wait","seconds":5.05}' '{"op":"state"}' '{"op":"appearance","dark":true}' '{"op":"state"}' \
    '{"op":"stop"}' '{"op":"wait","seconds":2}' '{"op":"state"}' >"$T/l2"
  check "reduced motion" '.[0] | .counter == "5.0s" and .running and (.animations.cells | all(. == []))
    and .animations.shimmer == [] and .cell_color == [0,0,0,0.85]' "$T/l2"
  check "dark, then stopped" '(.[1].cell_color == [1,1,1,0.85]) and (.[2] | (.running | not) and .counter == "5.0s")' "$T/l2"
}

geometry_and_theme &
first=$!
notice_and_loader &
second=$!
wait "$first" || fail "the geometry and theme checks ended with $?"
wait "$second" || fail "the notice and loader checks ended with $?"
wait "$session_pid" || fail "the notice's window check failed: $(grep -v '^ \|^-\|^Supp\|^$' "$T/session.out" | head -c 2000)"

[ "$(failures)" = 0 ] || { echo "$(failures) check(s) failed" >&2; exit 1; }
echo "presence panels: all checks passed"
