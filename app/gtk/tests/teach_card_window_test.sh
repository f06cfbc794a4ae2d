#!/usr/bin/env bash
# The teaching card in its real window, inside a desktop session of its own
# (run_in_session.sh gives DISPLAY with openbox on a 1280 × 800 Xvfb): the recording card
# stands at the top right with its red badge, and a click on End reaches the card's owner.
#
#   teach_card_window_test.sh PROBE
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
# badge_is_red: the badge left of its text (983–989 across, 34–45 down) is red on average.
badge_is_red() {
  import -window root "$work/shot.png" || return 1
  local rgb
  rgb=$(convert "$work/shot.png" -crop 7x12+983+34 -resize 1x1\! -depth 8 txt:- | tail -1 |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/')
  read -r red green blue <<<"$rgb"
  echo "$rgb" >"$work/badge"
  [ "$red" -gt $((green + 80)) ] && [ "$red" -gt $((blue + 80)) ]
}

# A sanitizer build on a busy machine takes several seconds to show its first window, and a
# root screenshot takes a second or two: the card is held long enough for both checks.
"$probe" teach card --window --hold 12 '{"op":"show_recording"}' >"$work/card.out" 2>"$work/card.err" &
pid=$!
poll_quietly 60 badge_is_red || fail "no red badge at the card's top left: $(cat "$work/badge" 2>/dev/null)"
xdotool mousemove 1219 219 click 1
poll_quietly 5 grep -q '"name":"onEnd"' "$work/card.out" || fail "End did not call back: $(cat "$work/card.out")"
wait "$pid" || fail "the card's run ended with $?: $(cat "$work/card.err")"

[ "$failures" -eq 0 ] || exit 1
echo "teach card window checks passed"
