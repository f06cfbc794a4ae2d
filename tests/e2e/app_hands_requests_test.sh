#!/usr/bin/env bash
# corvantis-probe hands against the stand-in action service: requests and replies, tasks
# and questions, time-outs, restarts, a missing service, framing faults and the service log.
source "$(dirname "$0")/app_common.sh"
uuid='^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$'
date='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \+0000 \[[0-9]+\]'

fresh
h hands '{"op":"run","request":"hi"}' '{"op":"skills"}' '{"op":"addressing","utterance":"u"}' \
  '{"op":"summarize","start":1,"end":2}' > "$T/out"
check "requests" 'any(.event=="result" and .step==0 and .status=="done" and .message=="did: hi"
  and .evidence=="" and .ms==5) and any(.event=="skills" and (.value|length)==1 and (.value[0]|type)=="object")
  and any(.event=="addressing" and .value==0.7)
  and any(.event=="summary" and .value=={"title":"Writing","summary":"Edited a report."})' "$T/out"
check "start record" 'map(select(.event=="start"))[0] | .argv==["hands"] and .cwd==$r' "$REC" --arg r "$R"
check "first request" '[.[] | select(.event=="received")][0].line | fromjson
  | keys==["id","request","type"] and .type=="quick" and (.id|test($u))' "$REC" --arg u "$uuid"
check "summarize request" 'any(.event=="received" and (.line|fromjson|.type=="summarize_block" and .start==1 and .end==2))' "$REC"
grep -qE "^$date hands started \(pid [0-9]+\)$" "$T/app.log" || fail "no started line: $(cat "$T/app.log")"
grep -qE "^$date hands ready$" "$T/app.log" || fail "no ready line"

fresh
h hands '{"op":"task","brief":"b","answers":["the red one"]}' > "$T/out"
check "task" '[.[] | select(.event=="progress") | .message]==["working","almost there"]
  and [.[] | select(.event=="question") | .text]==["Which one?"]
  and any(.event=="result" and .status=="done" and .message=="done: the red one")' "$T/out"
task_id=$(jq -r 'select(.event=="id") | .id' "$T/out")
check "answer line" 'any(.event=="received" and (.line|fromjson|.type=="answer" and .id==$id and .text=="the red one"))' \
  "$REC" --arg id "$task_id"

fresh
echo '{"never_answer":["quick","task"]}' > "$SCRIPT"
h hands --linger 1 '{"op":"run","request":"x","timeout":1}' \
  '{"op":"send","request":{"type":"task","brief":"b"},"timeout":1}' > "$T/out"
check "time-outs" '[.[] | select(.event=="result") | [.status,.message,.evidence,.ms]]
  == [["failed","That took too long, so I stopped waiting.","",0],["failed","That took too long, so I stopped waiting.","",0]]' "$T/out"
send_id=$(jq -r 'select(.event=="id" and .step==1) | .id' "$T/out")
check "one cancel" '[.[] | select(.event=="received") | .line | fromjson | select(.type=="cancel")]
  | length==1 and (.[0]|keys)==["id","type"] and .[0].id==$id' "$REC" --arg id "$send_id"

fresh
echo '{"exit_on":{"quick":3}}' > "$SCRIPT"
h --speed 10 hands --linger 5 '{"op":"run","request":"x"}' > "$T/out"
check "restart" '[.[] | select(.event=="result") | [.status,.message,.ms]]
  == [["failed","The action service restarted; it may not have finished.",0]]' "$T/out"
grep -oE 'hands (started \(pid|exited \(3\))' "$T/app.log" | head -3 | tr '\n' '|' > "$T/order"
[ "$(cat "$T/order")" = "hands started (pid|hands exited (3)|hands started (pid|" ] || fail "restart order: $(cat "$T/app.log")"

fresh
rm "$R/.venv/bin/corvantis"
h hands '{"op":"run","request":"x"}' '{"op":"doctor"}' '{"op":"match","request":"y"}' \
  '{"op":"summarize","start":1,"end":2}' > "$T/out"
setup="The action service is not installed: Orvanel looks for it at $R/.venv/bin/corvantis. It is a separate program that this project does not include; conversation, chats, history and teaching recordings work without it."
check "missing service" 'any(.event=="result" and .status=="failed" and .message==$m)
  and any(.event=="doctor" and .value==[]) and any(.event=="match" and .value=={})
  and any(.event=="summary" and .value==null)' "$T/out" --arg m "$setup"
# Said once, however many requests found the service missing.
[ "$(sed -nE "s/^$date //p" "$T/app.log" | grep -cxF "$setup")" = 1 ] || fail "setup lines: $(cat "$T/app.log")"
[ "$(grep -cE "^$date History summary: The action service is not installed: " "$T/app.log")" = 1 ] || fail "summary line"
ln -s "$SRC/tests/peers/action_service.py" "$R/.venv/bin/corvantis"

fresh
echo '{"garbage":true,"split_writes":true,"duplicate_result":true,"cursor":[{"x":100,"y":200},{"x":100}],"big_line_bytes":17000000}' > "$SCRIPT"
h hands '{"op":"run","request":"a"}' '{"op":"run","request":"b"}' > "$T/out"
check "framing faults" '[.[] | select(.event=="result") | [.step,.message]]==[[0,"did: a"],[1,"did: b"]]
  and [.[] | select(.event=="cursor") | [.x,.y]]==[[100,200],[null,null],[100,200],[null,null]]
  and [.[] | select(.event=="cursor") | keys]==[["event","x","y"],["event"],["event","x","y"],["event"]]
  and ([.[] | select(.event=="progress")]|length)==0' "$T/out"
grep -q "hands line over 16 MiB dropped" "$T/app.log" || fail "no overlong line in the log"

fresh
ln -s "$T/victim" "$T/link.log"
: > "$T/victim"
CORVANTIS_REPO=$R "$P" --app-log "$T/app.log" --service-log "$T/link.log" hands '{"op":"run","request":"x"}' > /dev/null
[ ! -s "$T/victim" ] || fail "service log followed a link"
CORVANTIS_REPO=$R "$P" --app-log "$T/app.log" --service-log "$T/svc.log" hands '{"op":"run","request":"x"}' > /dev/null
[ "$(stat -c %a "$T/svc.log")" = 600 ] || fail "service log mode"
grep -q "action service stand-in started" "$T/svc.log" || fail "service log content"
echo ok
