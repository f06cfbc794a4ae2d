#!/usr/bin/env bash
# The home panel's page in the snapshot mode, in the real WebKit view on a display of its
# own (Xvfb): the chats list from the chat folder the app would open, and the skills view
# that the fragment asks for; without a display, one line and status 1.
source "$(dirname "$0")/app_common.sh"

status=0
env -u DISPLAY "$A" --snapshot home "$T/none.png" > "$T/out" 2> "$T/err" || status=$?
[ $status -eq 1 ] && [ "$(wc -l < "$T/err")" = 1 ] && [ ! -s "$T/out" ] && [ ! -e "$T/none.png" ] ||
  fail "no display: $status $(cat "$T/err")"

# One thread in the folder the app would open.
"$P" home '{"op":"begin","text":"draw a chart for the rent"}' > "$T/begin" 2> "$T/err" || fail "begin: $(cat "$T/err")"
grep -q '"event":"id"' "$T/begin" || fail "no thread was begun: $(cat "$T/begin")"

unset WAYLAND_DISPLAY
start_display
export DISPLAY=$XVFB_DISPLAY

for page in home home:skills; do
  out=$T/shots/${page/:/-}.png
  "$A" --snapshot "$page" "$out" > "$T/out" 2> "$T/err" || fail "$page: $(cat "$T/err")"
  [ "$(cat "$T/out")" = "Snapshot: $out" ] || fail "$page printed $(cat "$T/out")"
  # The panel is 420 wide and 0.6 of the 800-pixel screen high.
  read -r w h k <<< "$(identify -format '%w %h %k' "$out")"
  [ "$w $h" = "420 480" ] && [ "$k" -ge 20 ] || fail "$page picture: $w x $h, $k colours"
done
! cmp -s "$T/shots/home.png" "$T/shots/home-skills.png" || fail "the skills view looks like the chats view"
echo "home snapshots: all checks passed"
