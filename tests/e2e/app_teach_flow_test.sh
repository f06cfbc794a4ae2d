#!/usr/bin/env bash
# corvantis-probe teach flow: a demonstration on the simulated desktop with the real recorder
# and feed, learned by the action-service stand-in. Checks what the conversation sends to the
# realtime service (the feed's items, the notices, the replies while teaching), the teaching
# callbacks, the learn request and the archive of the videos into the learned skill's folder.
source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/app_common.sh"
unset CORVANTIS_TEACH_DIR CORVANTIS_SKILLS_DIR XDG_RUNTIME_DIR
export CORVANTIS_REPO=$R ORVANEL_BIN=${ORVANEL_LAUNCHER:?}
SCENE=$SRC/tests/fixtures/desktop/teach.json
export ORVANEL_DESKTOP=sim:$SCENE
TEACH="$D/teach"
t() { "$P" ${SPEED:+--speed "$SPEED"} --app-log "$T/app.log" --service-log "$T/service.log" teach "$@"; }
# The one recording folder.
folder() {
  local found=("$TEACH"/*)
  [ "${#found[@]}" = 1 ] && [ -d "${found[0]}" ] || fail "not one recording folder: ${found[*]}"
  printf '%s' "${found[0]}"
}
# The sends of a flow's output, one payload a line.
sends() { jq -c 'select(.event=="send") | .payload' "$1"; }
# WIDTH HEIGHT of the JPEG behind a data URL.
jpeg_size() {
  printf '%s' "${1#data:image/jpeg;base64,}" | base64 -d > "$T/picture"
  identify -format '%m %w %h' "$T/picture"
}
STEPS=('{"op":"start"}' '{"op":"wait","seconds":1}' '{"op":"speech_started"}'
  '{"op":"heard","text":"TEXT"}' '{"op":"wait","seconds":2.5}' '{"op":"response_done"}' '{"op":"stop"}'
  '{"op":"until","events":["teach_learned","teach_failed"],"timeout":30}' '{"op":"response_done"}')
flow_saying() { t flow "${STEPS[@]/TEXT/$1}"; }

# 7. Learning from a demonstration.
SK=$T/skills
mkdir -p "$SK/send-the-report"
export CORVANTIS_SKILLS_DIR=$SK
M=$(jq -n -c --arg f "$SK/send-the-report" '{name:"Send the report",id:"send-the-report",folder:$f,
  inputs:[{name:"recipient",if_not_given:""}],steps:["Open the report","Send it"],
  questions:["Which address?","Whom to copy?"],inferred:["the weekly report"]}')
jq -n -c --arg m "$M" '{results:{learn:{status:"done",evidence:"learned",ms:5,message:$m}}}' > "$SCRIPT"
# The start snapshot must land before the feed's first 2 s batch of activity lines, and an
# engine screenshot takes seconds in a sanitizer build on a busy machine. So the scene is
# captured once by the engine, and a launcher that hands out that picture stands in for it
# during the demonstration (the recorder's own checks use the engine's screenshots).
"$ORVANEL_BIN" capture --output "$T/scene.png" || fail "the engine's capture of the scene"
cat > "$T/quick-launcher" <<LAUNCHER
#!/bin/sh
# capture --output P: the engine's picture of the scene, taken once before.
[ "\$1" = capture ] && [ "\$2" = --output ] && exec cp "$T/scene.png" "\$3"
exec "$ORVANEL_BIN" "\$@"
LAUNCHER
chmod +x "$T/quick-launcher"
# The probe's clock also runs at a quarter of real time: on a busy machine the loop that draws
# the simulated screen can fall behind by more than a second.
ORVANEL_BIN=$T/quick-launcher SPEED=0.25 flow_saying "now I save it" > "$T/flow" || fail "7 flow exited with $?"
F=$(folder)
sends "$T/flow" > "$T/sends"
check "7 started" '[.[]|select(.event=="teach_started")] == [{"event":"teach_started","directory":$f}]' "$T/flow" --arg f "$F"
check "7 learning" '[.[]|select(.event=="teach_learning")|.text] | length==1 and
  (.[0]|test("^3 steps, [0-9]+ s of video\\. Reading it back…$"))' "$T/flow"
check "7 system notices" '[.[]|select(.type=="conversation.item.create" and .item.role=="system")|.item.content[0].text] as $s
  | ($s|length)==2
  and ($s[0]|test("^The user just finished showing you a task \\(3 steps, [0-9]+ seconds\\)\\. You.re now studying the recording to write it up as a reusable skill, which takes about 20 seconds\\. Tell them that in one short, natural sentence, e\\.g\\. \"Got it, give me a few seconds to write that up\\.\"$"))
  and $s[1]=="You just learned “Send the report” (2 steps; they'"'"'re on screen as a list). In one or two natural sentences, tell the user what it does and what you'"'"'ll need from them when they ask for it again (recipient), and the one thing you figured out that matters most (the weekly report). Point them at the list instead of reading the steps out. Then ask this, the one thing that'"'"'s unclear: Which address?. Other open questions, one at a time after that: Whom to copy?. Apply the answers with revise_skill."' "$T/sends"
check "7 learned" '[.[]|select(.event=="teach_learned")] ==
  [{"event":"teach_learned","name":"Send the report","hint":"Say “Send the report” with the recipient to run it."}]' "$T/flow"
check "7 hand" '[.[]|select(.event=="raise_hand")|.question] == ["Which address?"]' "$T/flow"
check "7 checklist" '[.[]|select(.event=="checklist")] == [{"event":"checklist","name":"Send the report",
  "inputs":["recipient"],"steps":["Open the report","Send it"],"questions":["Which address?","Whom to copy?"],
  "inferred":["the weekly report"]}]' "$T/flow"
jq -c 'select(.event=="received") | .line | fromjson' "$REC" > "$T/requests"
check "7 learn request" '[.[]|select(.type=="learn")] | length==1 and (.[0]|keys)==["id","session","type"]
  and .[0].session==$f' "$T/requests" --arg f "$F"
check "7 skills after learn" '(map(.type=="learn")|index(true)) as $l | [.[$l+1:][]|select(.type=="skills")] | length>=1' \
  "$T/requests"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$SK/send-the-report/demo-1.mp4")" = h264 ] ||
  fail "7 archive is not H.264"
compgen -G "$F/screen-*.mp4" > /dev/null && fail "7 segments left in the recording"
[ -f "$F/frames/001.png" ] || fail "7 the first frame is gone"

# 8. The teaching feed, from check 7's output.
jq -c 'select(.type=="conversation.item.create") | .item' "$T/sends" > "$T/items"
check "8 first item" '.[0] | .id=="teach_img_1" and .role=="user"
  and .content[0].text=="[screen snapshot] teaching started: the screen as it is."
  and (.content|length)==2 and .content[1].type=="input_image" and .content[1].detail=="low"' "$T/items"
[ "$(jpeg_size "$(jq -r -s '.[0].content[1].image_url' "$T/items")")" = "JPEG 1280 800" ] || fail "8 start picture"
SPEECH='[screen snapshot] the user started speaking; they may be referring to what'"'"'s under the pointer. Pointer at (30, 90) (red ring in the first image; the second is a close-up around it), over Button “Save”.'
check "8 speech item" '[.[]|select(.content[0].text==$t)] | length==1
  and ([.[0].content[1:][].detail]==["low","high"])' "$T/items" --arg t "$SPEECH"
[ "$(jpeg_size "$(jq -r -s --arg t "$SPEECH" '.[]|select(.content[0].text==$t)|.content[1].image_url' "$T/items")")" = "JPEG 1280 800" ] ||
  fail "8 speech overview"
[ "$(jpeg_size "$(jq -r -s --arg t "$SPEECH" '.[]|select(.content[0].text==$t)|.content[2].image_url' "$T/items")")" = "JPEG 640 400" ] ||
  fail "8 speech close-up"
check "8 activity item" '[.[]|select((.id//"")|startswith("teach_feed_"))|.content[0].text
  | select(startswith("[screen activity]\n") and (split("\n")|index("clicked Button “Save” · Editor")))] | length>=1' "$T/items"
check "8 ids count up" '[.[]|(.id//"")|select(startswith("teach_"))|ltrimstr("teach_img_")|ltrimstr("teach_feed_")|tonumber]
  as $n | ($n|length)>=3 and ([range(1;$n|length) as $i | $n[$i]-$n[$i-1]]|all(.==1))' "$T/items"
check "8 images deleted once, after the last" '(map(.type=="conversation.item.create" and ((.item.id//"")|startswith("teach_img_")))
  | rindex(true)) as $last
  | ([.[]|select(.type=="conversation.item.create")|.item.id//""|select(startswith("teach_img_"))]|sort) as $made
  | ([.[$last+1:][]|select(.type=="conversation.item.delete")|.item_id|select(startswith("teach_img_"))]|sort) as $after
  | ([.[]|select(.type=="conversation.item.delete")|.item_id|select(startswith("teach_img_"))]|sort) as $all
  | $after==$made and $all==$made' "$T/sends"

# 9. Speech while teaching, and the archive guard.
jq -c 'select(.kind=="narration")' "$F/events.jsonl" | jq -e -s 'map(.text)|index("now I save it")' > /dev/null ||
  fail "9 narration"
check "9 addressing" '[.[]|select(.type=="addressing")] | length==1 and .[0].utterance=="now I save it"
  and .[0].question==""' "$T/requests"
check "9 spoken reply first" '(map(. == {"type":"response.create"})|index(true)) as $r
  | (map(.type=="conversation.item.create" and .item.role=="system")|index(true)) as $s
  | $r != null and $s != null and $r < $s' "$T/sends"
grep -qF 'teaching: addressed 0.70 · now I save it' "$T/app.log" || fail "9 addressed trace"

own_home "$T/home2"
mkdir -p "$HOME"
D="$HOME/.local/share/orvanel-corvantis"
TEACH="$D/teach"
fresh
printf '%s' '{"results":{"addressing":{"status":"done","message":"0.3","evidence":"","ms":1}}}' > "$SCRIPT"
flow_saying "hmm" > "$T/flow2" || fail "9 second flow exited with $?"
F=$(folder)
sends "$T/flow2" > "$T/sends2"
check "9 silent note" 'any(.[]; . == {"type":"response.create",
  "response":{"output_modalities":["text"],"instructions":"Note to yourself what the user just said about the task. If something that would change the skill is genuinely unclear and can'"'"'t be inferred, call raise_hand with one short question. Otherwise reply with just: ok"}})' "$T/sends2"
grep -qF 'teaching: addressed 0.30 · hmm' "$T/app.log" || fail "9 silent trace"
grep -qF "teach archive skipped: not inside the skills folder: $F/skill" "$T/app.log" || fail "9 archive refused"
[ -f "$F/screen-001.mp4" ] || fail "9 the segment was moved"

# 10. Nothing to learn, and a failed screenshot sends no picture.
own_home "$T/home3"
mkdir -p "$HOME"
D="$HOME/.local/share/orvanel-corvantis"
TEACH="$D/teach"
fresh
export ORVANEL_DESKTOP=sim:$SRC/tests/fixtures/desktop/teach_idle.json
cat > "$T/fail-launcher" <<'LAUNCHER'
#!/bin/sh
# Writes a picture where it is asked to, then fails.
while [ $# -gt 0 ]; do
  if [ "$1" = --output ]; then
    printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==' |
      base64 -d > "$2"
    exit 1
  fi
  shift
done
exit 1
LAUNCHER
chmod +x "$T/fail-launcher"
ORVANEL_BIN=$T/fail-launcher t flow '{"op":"start"}' '{"op":"wait","seconds":1}' '{"op":"stop"}' > "$T/flow3" ||
  fail "10 flow exited with $?"
sends "$T/flow3" > "$T/sends3"
check "10 failed" '[.[]|select(.event=="teach_failed")|.text] ==
  ["I didn'"'"'t see you do anything, so there'"'"'s nothing to learn yet."]' "$T/flow3"
check "10 notice" '[.[]|select(.type=="conversation.item.create" and .item.role=="system")|.item.content[0].text]
  | index("Teaching ended, but the user didn'"'"'t do anything. Tell them briefly.") != null' "$T/sends3"
check "10 no picture" '[.[]|select(.type=="conversation.item.create" and ((.item.id//"")|startswith("teach_img_")))]
  | length==0' "$T/sends3"
if [ -f "$REC" ]; then
  jq -c 'select(.event=="received") | .line | fromjson | select(.type=="learn")' "$REC" | grep -q . && fail "10 learned"
fi
grep -qF 'teach discarded: 0 actions, none substantive' "$T/app.log" || fail "10 discarded trace"
echo "teach flow: all checks passed"
