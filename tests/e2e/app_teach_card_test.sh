#!/usr/bin/env bash
# corvantis-probe teach card|appearance: the teaching card's model driven step by step on a
# virtual clock, its cairo rendering, and how the skills of a folder look (their symbols and
# applications as 40 × 40 PNG data URLs).
source "$(dirname "$0")/app_common.sh"
unset CORVANTIS_TEACH_DIR CORVANTIS_SKILLS_DIR XDG_DATA_DIRS
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# check NAME FILTER FILE: the jq filter holds on the file's lines taken as one array.
check() {
  jq -e -s "$2" "$3" >/dev/null || fail "$1: $(head -c 3000 "$3")"
}

# 1. The card through recording, options, a pick, a checklist and learning.
options='[{"name":"A","goal":"ga"},{"name":"B","goal":"gb"},{"name":"C","goal":"gc"},{"name":"D","goal":"gd"},{"name":"E","goal":"ge"}]'
"$P" teach card '{"op":"show_recording"}' '{"op":"advance","seconds":125}' \
  "{\"op\":\"show_options\",\"options\":$options}" '{"op":"click","control":"option","index":1}' \
  '{"op":"show_checklist","name":"Pay rent","inputs":[],"steps":["Open the bank","Pay {amount}"],"questions":["Which account?"],"inferred":[]}' \
  '{"op":"show_learning","detail":"x"}' >"$T/card" || fail "teach card exited with $?"
jq -c 'select(.event=="card")' "$T/card" >"$T/states"
check "six states" 'length==6' "$T/states"
# The recording hint takes a third line, which the card grows by.
check "recording" '.[0] | .mode=="recording" and .shown and .size[0]==300 and ((.size[1]-263.39)|fabs)<0.01
  and .screen_rect[0:3]==[964,12,300] and .screen_rect[3]==.size[1]
  and .title=="Teaching Orvanel" and .badge=="● REC 00:00" and (.visible|index("end")) and (.visible|index("badge"))
  and (.visible|index("retry")|not) and .tooltips.dismiss=="Stop without learning"' "$T/states"
check "ticking" '.[1].badge=="● REC 02:05"' "$T/states"
check "options" '.[2] | .mode=="options" and .title=="Which one did you mean?" and (.options|length)==3
  and ([.options[].title]==["1  A","2  B","3  C"]) and ([.options[].tooltip]==["ga","gb","gc"])
  and ([.options[].frame | .[0]==12 and .[2]==276 and .[3]==32] | all)
  and ([.options[].frame[1]] as $y | ($y[0]-205.84|fabs)<0.01 and ($y[1]-165.84|fabs)<0.01 and ($y[2]-125.84|fabs)<0.01)
  and (.visible|index("shot")|not) and .hide_in==30' "$T/states"
check "pick" '.[3] | .mode==null and (.shown|not) and .screen_rect==[0,0,0,0]' "$T/states"
check "checklist" '.[4] | .mode=="checklist" and .size==[300,218] and .frames.skill_list==[14,54,272,124]
  and .frames.title==[14,186,272,18] and .title=="Learned “Pay rent”"
  and .tooltips.title=="Say “Pay rent” any time to run it." and .bar=="choice"' "$T/states"
check "learning" '.[5] | .mode=="learning" and .size==[300,250] and (.visible|index("loader"))' "$T/states"
jq -e -s '[.[] | select(.event=="callback")] == [{"event":"callback","name":"onPick","value":1}]' "$T/card" >/dev/null ||
  fail "callbacks: $(grep callback "$T/card")"
# The pick's callback comes before the state line of its step.
[ "$(jq -r '.event' "$T/card" | sed -n 4p)" = callback ] || fail "the pick is not printed before its state"

# 2. Clicks and the Improve bar: End calls back, a send reports the request, Keep hides.
"$P" teach card '{"op":"show_recording"}' '{"op":"click","control":"end"}' '{"op":"click","control":"dismiss"}' \
  '{"op":"show_checklist","name":"n","inputs":["to"],"steps":["Send {to}"],"questions":[],"inferred":["x"]}' \
  '{"op":"click","control":"improve"}' '{"op":"click","control":"send","text":"  skip it "}' \
  '{"op":"advance","seconds":90}' '{"op":"click","control":"keep"}' >"$T/clicks" || fail "clicks exited with $?"
check "click callbacks" '[.[] | select(.event=="callback") | [.name, .value]] ==
  [["onEnd",null],["onCancel",null],["onImprove","skip it"],["onKeep",null]]' "$T/clicks"
check "bar states" '[.[] | select(.event=="card") | .bar][4:7] == ["request","busy","choice"]' "$T/clicks"
check "keep hides" '[.[] | select(.event=="card")] | last | .shown==false' "$T/clicks"

# 3. Hides: after 0 at once, and a raised hand on a hidden card keeps no mode.
"$P" teach card '{"op":"show_learned","name":"n","detail":"d"}' '{"op":"raise_hand","question":"Why?"}' \
  '{"op":"hide","after":0}' >"$T/hides" || fail "hides exited with $?"
check "hand" '[.[] | select(.event=="card")] | .[1] | .shown and .mode=="learned" and (.visible|index("hand"))
  and .detail=="Question when you'"'"'re ready: Why?  (say “yes?” or click)"' "$T/hides"
check "hidden" '[.[] | select(.event=="card")] | .[2] | (.shown|not) and .mode==null' "$T/hides"

# 4. Usage errors exit 2.
for bad in '{"op":"fly"}' 'not-json' '--screen 0,1 {"op":"show_demo"}'; do
  # shellcheck disable=SC2086
  status=0
  "$P" teach card $bad >/dev/null 2>&1 || status=$?
  [ "$status" = 2 ] || fail "teach card $bad exited $status"
done

# 5. The rendering (the recording card with the hint's third line): the badge's red left of its text.
"$P" teach card --png "$T/c.png" '{"op":"show_recording"}' >/dev/null || fail "--png exited with $?"
file "$T/c.png" | grep -q 'PNG image data, 300 x 264, 8-bit/color RGBA' || fail "png: $(file "$T/c.png")"
rgb=$(convert "$T/c.png" -crop 1x1+20+27 -depth 8 txt:- | tail -1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/')
read -r red green blue <<<"$rgb"
[ "$red" -ge 200 ] && [ "$green" -le 100 ] && [ "$blue" -le 100 ] || fail "badge pixel $rgb"

# 6. Skill appearance.
S=$T/skills
skill() { mkdir -p "$S/$1" && printf '%s' "$2" >"$S/$1/skill.json"; }
mkdir -p "$T/r1"
for app in Safari Safari Safari Mail Mail Mail Dock Dock "Orvanel Corvantis" "Orvanel Corvantis" "Orvanel Corvantis" \
  "Orvanel Corvantis"; do
  printf '{"kind":"app","app":"%s"}\n' "$app" >>"$T/r1/events.jsonl"
done
skill reply "{\"id\":\"reply\",\"name\":\"Reply to new emails\",\"source_session\":\"$T/r1\"}"
skill clean-up '{"name":"Clean up downloads"}'
skill bookkeeping '{"name":"Bookkeeping"}'
skill backup-1767225600 '{"name":"Back-up photos"}'
skill backup.1767225600 '{"name":"Back-up photos"}'
skill custom '{"name":"x","symbol":"no.such.symbol"}'
mkdir -p "$T/xdg/applications"
convert -size 16x16 xc:'#3478f6' "PNG32:$T/mail.png"
printf '[Desktop Entry]\nType=Application\nName=Mail\nIcon=%s\n' "$T/mail.png" >"$T/xdg/applications/mail.desktop"
XDG_DATA_HOME=$T/xdg XDG_DATA_DIRS=$T/none "$P" teach appearance "$S" >"$T/look" || fail "appearance exited with $?"
check "folders" '[.[].folder] == ["backup-1767225600","backup.1767225600","bookkeeping","clean-up","custom","reply"]' "$T/look"
check "rules" '[.[] | .rule // "archived"] == ["archivebox","archived","sparkles","trash","sparkles","text.bubble"]' "$T/look"
check "archive" '.[1] == {"folder":"backup.1767225600","archived":true}' "$T/look"
check "custom" '.[4].payload.symbol == .[2].payload.symbol' "$T/look"
check "reply" '.[5].payload.app == "Mail" and (.[5].payload.appIcon | type) == "string"' "$T/look"
n=0
while read -r url; do
  n=$((n + 1))
  case $url in data:image/png\;base64,*) ;; *) fail "not a PNG data URL: ${url:0:40}" ;; esac
  printf '%s' "${url#data:image/png;base64,}" | base64 -d >"$T/icon.png"
  file "$T/icon.png" | grep -q 'PNG image data, 40 x 40, 8-bit/color RGBA, non-interlaced' ||
    fail "icon: $(file "$T/icon.png")"
done < <(jq -r '.payload | select(.) | .symbol, (.appIcon // empty)' "$T/look")
[ "$n" = 6 ] || fail "$n pictures"

[ "$failures" -eq 0 ] || exit 1
echo "teach card checks passed"
