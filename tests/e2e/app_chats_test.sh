#!/usr/bin/env bash
# corvantis-probe chats: chat threads on disk as a shell sees them: the private v2
# document, sessions, loading, order, the older form and recovery, the 500-thread trim,
# failed saves, task entries, result paths, the fixture removal, links and folder modes.
source "$(dirname "$0")/app_common.sh"
unset XDG_RUNTIME_DIR
UUID='^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$'
ERROR='Couldn’t save this chat. Check available disk space and try again.'

# A fresh case: its own home, chats folder and log; c runs the chats command there.
case_n=0
fresh_case() {
  case_n=$((case_n + 1))
  C=$T/case$case_n
  mkdir -p "$C/home"
  export HOME=$C/home XDG_CONFIG_HOME=$C/home/.config CORVANTIS_CHATS_DIR=$C/chats
}
c() { "$P" --app-log "$C/app.log" chats "$@"; }
# value N FILE: the value printed by step N.
value() { jq -c --argjson n "$1" 'select(.step==$n) | .value' "$2"; }
# doc ID UPDATED [TITLE] [TEXT]: a valid document with one user message.
doc() {
  jq -nc --arg id "$1" --argjson u "$2" --arg title "${3:-Hello}" --arg text "${4:-hello}" \
    '{version:2,id:$id,kind:"request",title:$title,messages:[{role:"user",text:$text,at:$u}],status:"done",updated:$u}'
}
uuid() { printf '00000000-0000-4000-8000-%012X' "$1"; }

# 1. Recording makes a private v2 document.
fresh_case
c '{"op":"record","text":"  book a\ttable   for two\n"}' > "$C/out"
[ "$(head -1 "$C/out")" = '{"event":"change"}' ] || fail "record: $(cat "$C/out")"
ID=$(value 0 "$C/out" | jq -r .)
[[ $ID =~ $UUID ]] || fail "record id: $ID"
F=$C/chats/$ID.json
[ "$(jq -c keys_unsorted "$F")" = '["version","id","kind","title","messages","status","updated"]' ] ||
  fail "keys: $(cat "$F")"
[ "$(jq -c '[.version,.kind,.title,.status,(.messages|length),(.messages[0]|keys_unsorted),.messages[0].text,(.updated==.messages[0].at)]' "$F")" = \
  '[2,"request","Book a table for two","done",1,["role","text","at"],"  book a\ttable   for two\n",true]' ] ||
  fail "document: $(cat "$F")"
[ "$(tail -c 1 "$F")" = '}' ] || fail "the document ends with a line feed"
[ "$(stat -c %a "$C/chats" "$F" | tr '\n' ' ')" = '700 600 ' ] || fail "modes: $(stat -c %a "$C/chats" "$F")"
[ "$(ls -A "$C/chats")" = "$ID.json" ] || fail "folder: $(ls -A "$C/chats")"

# 2. The 600-second session.
fresh_case
c '{"op":"record","text":"hi"}' '{"op":"advance","seconds":599}' '{"op":"record","text":"again"}' \
  '{"op":"advance","seconds":600}' '{"op":"record","text":"third"}' \
  '{"op":"append","id":"$4","role":"assistant","text":" "}' '{"op":"end"}' '{"op":"record","text":"fourth"}' \
  '{"op":"session"}' > "$C/out"
A=$(value 0 "$C/out"); B=$(value 4 "$C/out"); CC=$(value 7 "$C/out")
[ "$A" = "$(value 2 "$C/out")" ] && [ "$B" != "$A" ] && [ "$CC" != "$A" ] && [ "$CC" != "$B" ] &&
  [ "$(value 8 "$C/out")" = "$CC" ] || fail "sessions: $(cat "$C/out")"
[ "$(jq -c '[.messages[]|select(.role=="user")|.text]' "$C/chats/$(jq -r . <<< "$A").json")" = '["hi","again"]' ] ||
  fail "thread A"
[ "$(jq -c '[[.messages[].role],.messages[1].text]' "$C/chats/$(jq -r . <<< "$B").json")" = '[["user","assistant"]," "]' ] ||
  fail "thread B"

# 3. Loading skips what is not a thread.
fresh_case
mkdir -m 700 "$C/chats" "$C/outside"
V=$(uuid 1)
doc "$V" 10 > "$C/chats/$V.json"
doc "$(uuid 2)" 10 > "$C/chats/$(uuid 3).json"
doc "$(uuid 2748)" 10 > "$C/chats/$(uuid 2748 | tr A-F a-f).json"
doc "$(uuid 5)" 10 > "$C/chats/notes.txt"
printf '{"version":2,"id":"%s",' "$(uuid 6)" > "$C/chats/$(uuid 6).json"
mkfifo "$C/chats/$(uuid 7).json"
doc "$(uuid 8)" 10 > "$C/outside/$(uuid 8).json"
ln -s "$C/outside/$(uuid 8).json" "$C/chats/$(uuid 8).json"
{ doc "$(uuid 9)" 10; head -c 9000000 /dev/zero | tr '\0' ' '; } > "$C/chats/$(uuid 9).json"
timeout 10 "$P" chats '{"op":"list"}' > "$C/out" || fail "loading did not end"
[ "$(cat "$C/out")" = "{\"step\":0,\"value\":[\"$V\"]}" ] || fail "loading: $(cat "$C/out")"
# Each thread file left out is reported in the app's own log (here in the test's state folder).
APPLOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
[ "$(grep -c 'Chat thread file not loaded, left in place: ' "$APPLOG")" = 6 ] || fail "unloaded files: $(cat "$APPLOG")"
grep -qE "\[[0-9]+\] Chat thread file not loaded, left in place: $(uuid 9)\.json: larger than 8388608 bytes$" "$APPLOG" ||
  fail "the large file's line: $(cat "$APPLOG")"
[ "$(stat -c %a "$XDG_STATE_HOME/orvanel-corvantis" "$APPLOG" | tr '\n' ' ')" = '700 600 ' ] || fail "log modes"

# 4. Order by update, then by saving.
fresh_case
mkdir -m 700 "$C/chats"
doc "$(uuid 1)" 20 > "$C/chats/$(uuid 1).json"
doc "$(uuid 2)" 10 > "$C/chats/$(uuid 2).json"
doc "$(uuid 3)" 30 > "$C/chats/$(uuid 3).json"
c '{"op":"list"}' "{\"op\":\"append\",\"id\":\"$(uuid 2)\",\"role\":\"user\",\"text\":\"more\"}" '{"op":"list"}' > "$C/out"
[ "$(value 0 "$C/out")" = "[\"$(uuid 3)\",\"$(uuid 1)\",\"$(uuid 2)\"]" ] &&
  [ "$(value 2 "$C/out")" = "[\"$(uuid 2)\",\"$(uuid 3)\",\"$(uuid 1)\"]" ] || fail "order: $(cat "$C/out")"

# 5. Older form and start-up recovery.
fresh_case
mkdir -m 700 "$C/chats"
L=$(uuid 5)
jq -nc --arg id "$L" '{id:$id,kind:"task",status:"running",messages:[{role:"user",text:"book it",at:700000000}],updated:700000100}' \
  > "$C/chats/$L.json"
c "{\"op\":\"thread\",\"id\":\"$L\"}" > "$C/out"
check "older form" '[.[]|select(.step==0)][0].value | .kind=="task" and .status=="running" and .messages[-1]=={"role":"task",
  "text":"Book it","at":700000100,"status":"running","taskId":("legacy-"+$l),"kind":"task"}' "$C/out" --arg l "$L"
c '{"op":"recover"}' > /dev/null
check "recovered file" '.[0] | .version==2 and .status=="failed" and .messages[-1].status=="failed"
  and .messages[-1].text=="Stopped when Orvanel quit" and .updated==700000100' "$C/chats/$L.json"
c "{\"op\":\"thread\",\"id\":\"$L\"}" > "$C/out"
check "recovered preview" '[.[]|select(.step==0)][0].value.last=="Stopped when Orvanel quit"' "$C/out"

# 6. Trimming to 500.
fresh_case
mkdir -m 700 "$C/chats"
python3 - "$C/chats" <<'PY'
import json, sys
for n in range(1, 511):
    tid = "00000000-0000-4000-8000-%012X" % n
    with open("%s/%s.json" % (sys.argv[1], tid), "w") as f:
        json.dump({"version": 2, "id": tid, "messages": [{"role": "user", "text": "t", "at": n}], "updated": n}, f)
PY
c "{\"op\":\"append\",\"id\":\"$(uuid 510)\",\"role\":\"user\",\"text\":\"x\"}" '{"op":"list"}' > "$C/out"
[ "$(ls "$C/chats" | grep -c '\.json$')" = 500 ] || fail "trim left $(ls "$C/chats" | wc -l) files"
for n in 1 10; do [ ! -e "$C/chats/$(uuid $n).json" ] || fail "trim kept $n"; done
[ -e "$C/chats/$(uuid 11).json" ] || fail "trim removed 11"
check "trimmed list" '[.[]|select(.step==1)][0].value | length==500 and .[0]==$first' "$C/out" --arg first "$(uuid 510)"

# 7. A failed save.
fresh_case
touch "$C/f"
CORVANTIS_CHATS_DIR=$C/f/x c '{"op":"begin","text":"x","kind":"request"}' '{"op":"list"}' > "$C/out"
[[ $(value 0 "$C/out" | jq -r .) =~ $UUID ]] || fail "failed save id: $(cat "$C/out")"
check "one error, no change" '[.[]|select(.event)]==[{"event":"error","text":$e}]' "$C/out" --arg e "$ERROR"
[ "$(value 1 "$C/out")" = '[]' ] || fail "failed save list: $(cat "$C/out")"

# 8. Task entries and derived values.
fresh_case
c '{"op":"begin","text":"pay the rent","kind":"request"}' '{"op":"add_task","id":"$0","task":"t1","kind":"skill"}' \
  '{"op":"thread","id":"$0"}' '{"op":"finish_task","id":"$0","task":"t1","status":"done","result":"/x/r.pdf"}' \
  '{"op":"thread","id":"$0"}' '{"op":"remove_task","id":"$0","task":"t1"}' '{"op":"thread","id":"$0"}' > "$C/out"
check "running entry" '[.[]|select(.step==2)][0].value | .kind=="skill" and .status=="running" and .messages[-1]=={
  "role":"task","text":"Pay the rent","at":.messages[-1].at,"status":"running","taskId":"t1","kind":"skill"}' "$C/out"
check "finished entry" '[.[]|select(.step==4)][0].value | .status=="done" and .result=="/x/r.pdf"
  and .last=="Pay the rent · done"' "$C/out"
check "removed entry" '([.[]|select(.step==4)][0].value.updated) as $u | [.[]|select(.step==6)][0].value |
  .kind=="request" and .status=="done" and ([.messages[].role]==["user"]) and .updated==$u' "$C/out"

# 9. Result paths.
fresh_case
: > "$C/r.txt"
c "$(jq -nc --arg t "$C/r.txt" '{op:"result_path",text:$t}')" "$(jq -nc --arg t " $C/r.txt" '{op:"result_path",text:$t}')" \
  "$(jq -nc --arg t "$C/r.txt" '{op:"result_path",text:({path:"rel",file:$t}|tojson)}')" \
  "$(jq -nc --arg t "$C/r.txt" '{op:"result_path",text:([$t]|tojson)}')" \
  "$(jq -nc --arg t "$C/r.txt" '{op:"result_path",text:({x:$t}|tojson)}')" > "$C/out"
check "result paths" '[.[].value]==[$r,null,$r,null,null]' "$C/out" --arg r "$C/r.txt"

# 10. Fixture removal, once.
fresh_case
mkdir -m 700 "$C/chats"
doc "$(uuid 1)" 1 "A typed request" > "$C/chats/$(uuid 1).json"
doc "$(uuid 2)" 2 "a typed request" > "$C/chats/$(uuid 2).json"
cp "$C/chats/$(uuid 1).json" "$C/fixture"
c '{"op":"remove_fixtures"}' '{"op":"list"}' > "$C/out"
[ ! -e "$C/chats/$(uuid 1).json" ] && [ "$(value 1 "$C/out")" = "[\"$(uuid 2)\"]" ] || fail "fixtures: $(cat "$C/out")"
[ "$(jq .fixtureChatsRemovedV1 "$HOME/.config/orvanel-corvantis/org.orvanel.corvantis.json")" = true ] || fail "fixture default"
[[ $(tail -1 "$C/app.log") == *"Removed 1 legacy fixture chats" ]] || fail "fixture log: $(cat "$C/app.log")"
cp "$C/fixture" "$C/chats/$(uuid 1).json"
c '{"op":"remove_fixtures"}' '{"op":"list"}' > "$C/out"
[ -e "$C/chats/$(uuid 1).json" ] || fail "second fixture run removed a file"
check "second fixture run" '[.[]|select(.step==1)][0].value|length==2' "$C/out"
[ "$(wc -l < "$C/app.log")" = 1 ] || fail "second fixture run logged"

# 11. Private and safe on an existing folder.
fresh_case
mkdir -m 755 "$C/chats"
ID=$(c '{"op":"record","text":"x"}' | jq -r 'select(.step==0)|.value')
[ "$(stat -c %a "$C/chats")" = 700 ] || fail "folder not repaired"
: > "$C/victim"
# The list step shows that the store has loaded; the link goes in while it sleeps.
c '{"op":"list"}' '{"op":"sleep","seconds":2}' "{\"op\":\"append\",\"id\":\"$ID\",\"role\":\"user\",\"text\":\"new\"}" \
  > "$C/out" &
poll_until 20 test -s "$C/out" || true
rm "$C/chats/$ID.json"
ln -s "$C/victim" "$C/chats/$ID.json"
wait $!
[ ! -s "$C/victim" ] || fail "the save followed a link"
[ -f "$C/chats/$ID.json" ] && [ ! -L "$C/chats/$ID.json" ] && [ "$(stat -c %a "$C/chats/$ID.json")" = 600 ] ||
  fail "the link was not replaced by a private file"
[ "$(jq -r '.messages[-1].text' "$C/chats/$ID.json")" = new ] || fail "the new message is missing"
[ -z "$(find "$T" -name '*.tmp' -o -name '.*.json.*')" ] || fail "staged copies left: $(find "$T" -name '.*.json.*')"
CORVANTIS_CHATS_DIR= c '{"op":"record","text":"x"}' > /dev/null
[ "$(ls "$HOME/.local/share/orvanel-corvantis/chats/" | wc -l)" = 1 ] || fail "empty CORVANTIS_CHATS_DIR"
if CORVANTIS_CHATS_DIR= CORVANTIS_TEST=1 c '{"op":"record","text":"x"}' > "$C/out" 2> "$C/err"; then
  fail "test mode used the real folder"
fi
grep -qx 'tests must use a temporary ChatStore' "$C/err" || fail "test mode refusal: $(cat "$C/err")"
[ ! -s "$C/out" ] || fail "test mode ran a step"

# 12. In memory.
fresh_case
c --in-memory '{"op":"record","text":"x"}' '{"op":"list"}' > "$C/out"
check "in memory" '[.[]|select(.step==1)][0].value|length==1' "$C/out"
[ ! -e "$C/chats" ] || fail "in memory made the folder"

# Usage errors.
for bad in '{"op":"nope"}' '{"op":"begin","text":"x","kind":"chat"}' '{"op":"append","id":"$0","role":"user","text":"x"}' \
  'not json' '{"op":"advance"}'; do
  if c "$bad" > /dev/null 2>&1; then fail "accepted $bad"; else [ $? = 2 ] || fail "status for $bad"; fi
done
echo "app_chats: ok"
