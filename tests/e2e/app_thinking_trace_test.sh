#!/usr/bin/env bash
# corvantis-probe thinking: the thinking card's wording, rows, heights, placement, finishing
# headers and closing sequence, headless on virtual time.
source "$(dirname "$0")/app_common.sh"
unset ORVANEL_DESKTOP

t() { "$P" thinking "$@" > "$T/out" || fail "thinking $* exited $?"; }
# state N FILTER: the filter holds for the Nth state line (from 0).
state() { check "state $1: $2" "[.[] | select(.event==\"state\")][$1] | $2" "$T/out"; }

# Step wording, then rows, heights and placement, in one run.
words=("step 3" "   " "" "click at 120,44" "double click at 5,5" "right click at 9,9" "move at 1,1" "looking"
  "waiting" "scrolling" "dragging" "typing  Hello World" "pressing cmd+s" $'  open the report \n' "éclair")
want='[null,null,null,"Clicking","Double-clicking","Right-clicking","Pointing","Looking at the screen",
  "Waiting for the page","Scrolling","Dragging","Typing  Hello World","Pressing cmd+s","Open the report","Éclair"]'
steps=()
for w in "${words[@]}"; do steps+=("$(jq -cn --arg t "$w" '{op:"humanize",text:$t}')"); done
t "${steps[@]}" '{"op":"begin"}' '{"op":"state"}' '{"op":"step","text":"click at 1,2"}' \
  '{"op":"step","text":"click at 3,4"}' '{"op":"step","text":"click at 5,6"}' '{"op":"state"}' \
  '{"op":"step","text":"looking"}' '{"op":"step","text":"typing hello"}' '{"op":"step","text":"waiting"}' \
  '{"op":"step","text":"scrolling"}' '{"op":"step","text":"open the report"}' '{"op":"state"}' \
  '{"op":"step","text":"step 7"}' '{"op":"step","text":"   "}' '{"op":"state"}' \
  "{\"op\":\"render\",\"out\":\"$T/card.png\"}"
check "wording" "[.[] | select(.event==\"humanize\") | .value] == $want" "$T/out"
state 0 '.header=="Working" and .rows==[] and .height==48 and .line_hidden and .shown and .frame==[470,690,340,48]'
state 1 '.rows==[{"text":"Clicking","times":3,"count":"×3","icon":"spinner","hidden":false}] and .height==78
  and .frame==[470,660,340,78]'
five='["Looking at the screen","Typing hello","Waiting for the page","Scrolling","Open the report"]'
for n in 2 3; do
  state $n "[.rows[].text]==$five and [.rows[].icon]==[\"dot\",\"dot\",\"dot\",\"dot\",\"spinner\"] and
    .height==182 and .frame==[470,556,340,182]"
done
# The card renders at scale 2: 680 × 364 pixels.
[ "$(od -An -tx1 -j16 -N8 "$T/card.png" | tr -d ' \n')" = 000002a80000016c ] || fail "render: not a 680 × 364 PNG"

# Under the notch pill; a passive card is never shown.
t --screens '[{"frame":[0,0,1512,982],"id":1}]' --notch 656,856,32 --passive '{"op":"begin"}' '{"op":"state"}'
state 0 '.frame==[586,862,340,48] and .active and (.shown | not)'

# Finishing and closing.
t '{"op":"begin"}' '{"op":"step","text":"click at 1,2"}' '{"op":"wait","seconds":42.9}' \
  '{"op":"finish","status":"done"}' '{"op":"state"}' '{"op":"wait","seconds":2.6}' '{"op":"state"}' \
  '{"op":"wait","seconds":3.0}' '{"op":"state"}' '{"op":"wait","seconds":0.4}' '{"op":"state"}'
state 0 '.header=="Worked for 42 s" and .header_color=="ink2" and .icon=="check" and .accent=="success" and
  .rows[0].icon=="check" and (.close_due - 45.4 | fabs) < 1e-6 and .height==78 and .completed'
state 1 '.folded and .height==48 and .rows[0].hidden and .line_hidden and (.close_due - 48.4 | fabs) < 1e-6 and .shown'
state 2 '.alpha==0 and .shown'
state 3 '.shown | not'

# Each status; a beginning 1 s after a finish; hiding, then finishing.
t '{"op":"begin"}' '{"op":"wait","seconds":125}' '{"op":"finish","status":"done"}' '{"op":"state"}' \
  '{"op":"begin"}' '{"op":"step","text":"looking"}' '{"op":"wait","seconds":61}' '{"op":"finish","status":"failed"}' \
  '{"op":"state"}' '{"op":"begin"}' '{"op":"finish","status":"cancelled"}' '{"op":"state"}' \
  '{"op":"begin"}' '{"op":"wait","seconds":42.9}' '{"op":"finish","status":"mystery"}' '{"op":"state"}' \
  '{"op":"begin"}' '{"op":"step","text":"looking"}' '{"op":"finish","status":"done"}' '{"op":"wait","seconds":1}' \
  '{"op":"begin"}' '{"op":"state"}' '{"op":"wait","seconds":6}' '{"op":"state"}' \
  '{"op":"begin"}' '{"op":"step","text":"looking"}' '{"op":"hide"}' '{"op":"step","text":"waiting"}' \
  '{"op":"finish","status":"done"}' '{"op":"state"}'
state 0 '.header=="Worked for 2 min 5 s"'
state 1 '.header=="Couldn'"'"'t finish · 1 min 1 s" and .rows[0].icon=="dot" and .accent=="ink3"'
state 2 '.header=="Stopped"'
state 3 '.header=="Worked for 42 s · worth a check"'
for n in 4 5; do state $n '.active and .rows==[] and .close_due==null and .shown and (.folded | not)'; done
state 6 '(.shown | not) and .dismissed and .close_due==null and (.rows | length)==2'

# A malformed step is a usage error.
if "$P" thinking '{"op":"finish"}' > /dev/null 2>&1; then fail "finish without a status"; fi
echo ok
