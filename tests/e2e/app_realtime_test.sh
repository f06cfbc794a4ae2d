#!/usr/bin/env bash
# corvantis-probe realtime: the realtime client over real TLS against the stand-in speech
# service: the request and its key header, the setup, certificate and name checks, close
# and back-off, refused upgrades, fatal errors, the turn-detection fallback, barge-in,
# client events in order, decoded server events and the voice restart.
source "$(dirname "$0")/app_common.sh"
mkdir -p "$T/repo"
unset SSL_CERT_DIR SSL_CERT_FILE
"$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1 localhost
# A CA the client trusts whose server certificate names another host.
"$SRC/tests/peers/make_test_ca" "$T/other" other.test

# standin SCRIPT [TLS-DIR]: a fresh stand-in with its own record; sets PORT and SP.
standin() {
  stop_realtime_standin
  printf '%s' "$1" > "$T/script.json"
  : > "$T/app.log"
  start_realtime_standin "${2:-$T/tls}"
}
azure() {
  CORVANTIS_REPO=$T/repo AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai \
    AZURE_OPENAI_REALTIME_DEPLOYMENT=dep AZURE_OPENAI_API_KEY=k1-secret-7f3a "$P" --app-log "$T/app.log" "$@"
}
rt() { SSL_CERT_FILE=$T/tls/ca.pem azure "$@"; }
# recv N: the events received on connection N, one compact object a line.
recv() { jq -c --argjson c "$1" 'select(.event=="received" and .conn==$c) | .text | fromjson' "$T/rec.jsonl"; }
connections() { jq -s '[.[]|select(.event=="connection")]|length' "$T/rec.jsonl"; }
expect_lines() {
  local what=$1 file=$2 expected=$3
  [ "$(cat "$file")" = "$expected" ] || fail "$what: got
$(cat "$file")
expected
$expected"
}
HELLO_RESPONSE='{"conversation":"none","input":[],"tools":[],"tool_choice":"none","output_modalities":["audio"],"instructions":"Say exactly: Hi, I'\''m Orvanel. What would you like to do today?"}'

# Sections whose checks wait out a fixed span of the client's own (a window in which nothing
# more may happen) run beside the others, each a job in a folder of its own: T is that
# folder there (its stand-in, record, script and app log), with the certificates of the
# test's. beside NAME FUNCTION starts one; beside_done waits for them all and fails with the
# output of each that failed.
BESIDE=()
beside() {
  local dir=$T/$1
  mkdir -p "$dir/repo"
  ln -s "$T/tls" "$dir/tls"
  ln -s "$T/other" "$dir/other"
  (
    T=$dir SP=
    trap stop_realtime_standin EXIT
    "$2"
  ) > "$dir/job.out" 2>&1 &
  BESIDE+=("$1:$!")
}
beside_done() {
  local job status failed=
  for job in "${BESIDE[@]}"; do
    status=0
    wait "${job#*:}" || status=$?
    [ "$status" = 0 ] || failed+="${job%%:*} (status $status): $(tail -c 2000 "$T/${job%%:*}/job.out")"$'\n'
  done
  BESIDE=()
  [ -z "$failed" ] || fail "$failed"
}

# 3. Untrusted peers never see the key: an unknown CA, and a trusted CA naming another host.
untrusted_ca() {
  standin '{}'
  azure realtime --for 3 '{"op":"connect"}' > "$T/out"
  [ "$(connections)" = 0 ] || fail "untrusted: the stand-in saw a request"
  grep -q '"disconnected"' "$T/out" && ! grep -q '"ready"' "$T/out" || fail "untrusted: $(cat "$T/out")"
  ! grep -q k1-secret-7f3a "$T/app.log" "$T/out" || fail "untrusted: the key was written out"
}
wrong_name() {
  standin '{}' "$T/other"
  SSL_CERT_FILE=$T/other/ca.pem azure realtime --for 3 '{"op":"connect"}' > "$T/out"
  [ "$(connections)" = 0 ] || fail "wrong name: the stand-in saw a request"
  grep -q '"disconnected"' "$T/out" && ! grep -q '"ready"' "$T/out" || fail "wrong name: $(cat "$T/out")"
  ! grep -q k1-secret-7f3a "$T/app.log" "$T/out" || fail "wrong name: the key was written out"
}
beside untrusted_ca untrusted_ca
beside wrong_name wrong_name

# 5. Refused upgrades: 401 and 403 reject the key, 404 the model; 500 only drops.
# refused STATUS: the upgrade refused with that status.
refused() {
  local status=$1 line
  standin '{"refuse":'$status'}'
  rt --speed 20 realtime '{"op":"connect"}' '{"op":"await","event":"fatal"}' '{"op":"wait","seconds":60}' \
    '{"op":"retry_now"}' '{"op":"wait","seconds":60}' > "$T/out"
  if [ $status = 404 ]; then
    line='{"event":"fatal","fix":"Fix the model/deployment name in .env, then reopen Orvanel.","problem":"The voice model or deployment in .env doesn'\''t exist."}'
  else
    line='{"event":"fatal","fix":"Check the key in .env, then reopen Orvanel.","problem":"The voice service rejected the API key."}'
  fi
  [ "$(head -1 "$T/out" | jq -cS .)" = "$line" ] || fail "refuse $status: $(cat "$T/out")"
  [ "$(sed -n 2p "$T/out" | jq -r .event)" = disconnected ] || fail "refuse $status: $(cat "$T/out")"
  check "refuse $status connections" "[.[]|select(.event==\"connection\")] | length==2 and all(.refused==$status)" \
    "$T/rec.jsonl"
  grep -q "realtime fatal: $(head -1 "$T/out" | jq -r .problem)\$" "$T/app.log" ||
    fail "refuse $status trace: $(cat "$T/app.log")"
}
refused_401() { refused 401; }
refused_403() { refused 403; }
refused_404() { refused 404; }
refused_500() {
  standin '{"refuse":500}'
  rt --speed 20 realtime --for 60 '{"op":"connect"}' > "$T/out"
  ! grep -q '"fatal"' "$T/out" || fail "500: fatal"
  [ "$(connections)" -ge 2 ] || fail "500: $(connections) connections"
}
for status in 401 403 404 500; do beside refused_$status refused_$status; done

# 6. A fatal error keeps the socket.
quota() {
  standin '{"rules":[{"when":"ready","do":[{"send":{"type":"error","error":{"type":"insufficient_quota","code":"insufficient_quota","message":"You exceeded your current quota."}}},{"sleep_ms":100},{"send":{"type":"error","error":{"code":"insufficient_quota","message":"again"}}}]}]}'
  rt realtime --for 3 '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
  local fatal='{"event":"fatal","fix":"Add credits for the key in .env (or set AZURE_OPENAI_REALTIME_DEPLOYMENT), then tap Right Ctrl.","problem":"The voice service'\''s account has run out of credits."}'
  expect_lines "quota" <(jq -cS . "$T/out") "$(printf '%s\n%s\n%s' '{"event":"ready"}' "$fatal" "$fatal")"
  [ "$(connections)" = 1 ] || fail "quota: $(connections) connections"
  [ "$(grep -c 'realtime fatal: ' "$T/app.log")" = 1 ] || fail "quota trace: $(cat "$T/app.log")"
}
beside quota quota

# 1. Connect, set up, ready; the header forms; the key stays out of logs and output.
standin '{}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
expect_lines "ready" "$T/out" '{"event":"ready"}'
check "one connection with the api-key header" \
  '[.[]|select(.event=="connection")] | length==1 and (.[0] | .path=="/openai/realtime?model=dep" and
   .headers["api-key"]=="k1-secret-7f3a" and (.headers|has("authorization")|not) and (.headers|has("origin")|not)
   and .headers.host==("127.0.0.1:'"$PORT"'"))' "$T/rec.jsonl"
recv 1 | head -1 > "$T/setup"
check "setup" '.[0] | .type=="session.update" and (.session|del(.instructions,.tools)) ==
  {"type":"realtime","output_modalities":["audio"],"audio":{"input":{"format":{"type":"audio/pcm","rate":24000},
   "transcription":{"model":"gpt-4o-mini-transcribe"},"turn_detection":{"type":"semantic_vad","eagerness":"medium",
   "create_response":true,"interrupt_response":true}},"output":{"voice":"marin","format":{"type":"audio/pcm","rate":24000}}}}' \
  "$T/setup"
[ "$(jq -j .session.instructions "$T/setup" | sha256sum | cut -c1-64)" = \
  e7b51f7bba85e36d81a8615eb4b711700559128dff939cb40d9893ccb155f24b ] || fail "base instructions"
check "tools" '.[0].session.tools | ([.[].name]==["quick_action","activity_history","start_task","task_status",
  "cancel_task","answer_task","find_skill","raise_hand","end_teaching","revise_skill","run_skill"]) and
  .[3]=={"type":"function","name":"task_status","description":"What the background task is doing right now.",
   "parameters":{"type":"object","required":[],"properties":{}}} and (.[10].parameters.required|sort)==["inputs_json","skill"]' \
  "$T/setup"
grep -q 'realtime connecting (dep)$' "$T/app.log" || fail "connecting trace: $(cat "$T/app.log")"
grep -Eq 'realtime ready after [0-9]+ ms$' "$T/app.log" || fail "ready trace: $(cat "$T/app.log")"
! grep -q k1-secret-7f3a "$T/app.log" "$T/out" || fail "the key was written out"
check "closed going away" '[.[]|select(.event=="closed")] == [.[]|select(.event=="closed")|.code=1001]' "$T/rec.jsonl"

standin '{}'
CORVANTIS_REPO=$T/repo OPENAI_API_KEY=k2-secret SSL_CERT_FILE=$T/tls/ca.pem "$P" --app-log "$T/app.log" realtime \
  --url "wss://127.0.0.1:$PORT/v1/realtime?model=m2" '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
expect_lines "bearer ready" "$T/out" '{"event":"ready"}'
check "bearer header" '[.[]|select(.event=="connection")][0] | .headers.authorization=="Bearer k2-secret" and
  (.headers|has("api-key")|not) and .path=="/v1/realtime?model=m2"' "$T/rec.jsonl"

# A probe without a key says so.
CORVANTIS_REPO=$T/repo "$P" --app-log "$T/app.log" realtime '{"op":"connect"}' > "$T/out" 2> "$T/err" &&
  fail "no key: status 0"
[ "$(cat "$T/err")" = "corvantis-probe: no realtime key configured" ] || fail "no key: $(cat "$T/err")"

# 2. Teaching setup and the skill list update.
standin '{}'
rt realtime '{"op":"teaching","on":true}' '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
recv 1 | head -1 > "$T/setup"
[ "$(jq -j .session.instructions "$T/setup" | sha256sum | cut -c1-64)" = \
  7ab043b1b57fa2375e05c11c089c4f6aea3d3afd7e6fc2c33b70ee8873e93c3d ] || fail "teaching instructions"
check "teaching turns" '.[0].session.audio.input.turn_detection.create_response==false' "$T/setup"
standin '{}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' \
  '{"op":"skills","skills":[{"name":"A","when_to_use":"B"},{"name":"X"}]}' '{"op":"wait","seconds":2}' > "$T/out"
recv 1 | sed -n 2p > "$T/update"
check "skills update" '.[0] | .type=="session.update" and (.session|keys)==["instructions","type"] and
  (.session.instructions|endswith("\n\nTasks the user has taught you (use find_skill to get the one to run):\n- A (B)\n- X ()"))' \
  "$T/update"
[ "$(jq -j .session.instructions "$T/update" | wc -c)" = 4078 ] || fail "skills instructions length"

# The sections run beside 1 and 2.
beside_done

# 4. A close on setup and the back-off after it (the exact delays are the unit tests').
standin '{"close_on_setup":[1000,"bye"]}'
rt --speed 20 realtime --for 120 '{"op":"connect"}' > "$T/out"
[ "$(head -1 "$T/out")" = '{"event":"disconnected","reason":"closed (1000) bye"}' ] || fail "close: $(cat "$T/out")"
! grep -q '"ready"' "$T/out" || fail "close: ready"
[ "$(connections)" -ge 4 ] || fail "close: $(connections) connections"
[ "$(grep -c '"disconnected"' "$T/out")" -le "$(connections)" ] || fail "close: more drops than connections"
grep -q 'realtime disconnected: closed (1000) bye$' "$T/app.log" || fail "close trace: $(cat "$T/app.log")"

# 7. A rejected semantic setup falls back to silence-based turns.
standin '{"setup_error":"Unsupported turn_detection type: semantic_vad"}'
rt --speed 10 realtime --for 20 '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
expect_lines "fallback" <(head -3 "$T/out") \
  '{"event":"error","text":"The voice service rejected the session setup: Unsupported turn_detection type: semantic_vad"}
{"event":"disconnected","reason":"setup rejected"}
{"event":"ready"}'
recv 2 | head -1 > "$T/setup"
check "server_vad" '.[0].session.audio.input.turn_detection=={"type":"server_vad","threshold":0.5,
  "silence_duration_ms":800,"create_response":true,"interrupt_response":true}' "$T/setup"
jq -r 'select(.event=="received" and .conn==2) | .text' "$T/rec.jsonl" | head -1 | grep -q '"threshold":0.5[,}]' ||
  fail "threshold text"
grep -q 'realtime: semantic turn detection unsupported here; using silence-based$' "$T/app.log" ||
  fail "fallback trace: $(cat "$T/app.log")"

# 8. Barge-in truncates what was not heard.
standin '{"rules":[{"when":"ready","do":[{"audio":{"item_id":"A","bytes":4800,"count":2}},{"sleep_ms":120},{"send":{"type":"input_audio_buffer.speech_started"}},{"audio":{"item_id":"A","bytes":4800,"count":1}}]}]}'
rt realtime --for 3 '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
[ "$(grep -c '{"bytes":4800,"event":"audio"}' "$T/out")" = 2 ] || fail "barge-in audio: $(cat "$T/out")"
[ "$(grep -c '"speech_started"' "$T/out")" = 1 ] || fail "barge-in speech: $(cat "$T/out")"
recv 1 | jq -s -c '[.[]|select(.type=="conversation.item.truncate")]' > "$T/truncates"
check "truncate" '.[0] | length==1 and .[0].item_id=="A" and .[0].content_index==0 and .[0].audio_end_ms>=0 and
  .[0].audio_end_ms<200' "$T/truncates"
grep -Eq 'realtime: user interrupted; kept [0-9]+ of 200 ms$' "$T/app.log" || fail "barge-in trace: $(cat "$T/app.log")"

# 9. Client events, their order and the ready-only rule.
printf '\xff\xd8\xff\xe0first' > "$T/a.jpg"
printf '\xff\xd8\xff\xe0second/+' > "$T/b.jpg"
standin '{}'
rt realtime --for 3 '{"op":"connect"}' '{"op":"audio","bytes":4800,"count":3}' \
  '{"op":"tool_result","call_id":"c0","output":"{}"}' '{"op":"await","event":"ready"}' \
  '{"op":"audio","bytes":4800,"count":2}' '{"op":"system_message","text":"hello"}' \
  '{"op":"history_note","text":"A"}' '{"op":"history_note","text":"B"}' '{"op":"history_note","text":""}' \
  '{"op":"context","id":"ctx_pointed","text":"[what you circled]","images":[{"file":"'"$T"'/a.jpg","detail":"high"},{"file":"'"$T"'/b.jpg","detail":"high"}]}' \
  '{"op":"tool_result","call_id":"c1","output":"{\"status\":\"done\"}","respond":false}' \
  '{"op":"preview_voice"}' '{"op":"wait","seconds":0.5}' '{"op":"simulate_drop"}' '{"op":"await","event":"ready"}' \
  '{"op":"history_note","text":"C"}' > "$T/out"
check "returned" '[.[]|select(.event=="returned")|[.step,.value]]==[[2,false],[9,true],[10,true]]' "$T/out"
recv 1 > "$T/c1"
check "order" '[.[].type]==["session.update","input_audio_buffer.append","input_audio_buffer.append",
  "conversation.item.create","response.create","conversation.item.create","conversation.item.delete",
  "conversation.item.create","conversation.item.delete","conversation.item.create","conversation.item.create",
  "response.create"]' "$T/c1"
for audio in $(jq -r 'select(.type=="input_audio_buffer.append")|.audio' "$T/c1"); do
  [ "$(printf '%s' "$audio" | base64 -d | wc -c)" = 4800 ] || fail "append size"
done
check "system item" '[.[]|select(.type=="conversation.item.create")][0].item ==
  {"type":"message","role":"system","content":[{"type":"input_text","text":"hello"}]}' "$T/c1"
check "history item" '[.[]|select(.type=="conversation.item.create")][1].item ==
  {"id":"history_recent","type":"message","role":"system","content":[{"type":"input_text","text":"A"}]} and
  ([.[]|select(.type=="conversation.item.delete")|.item_id]==["history_recent","history_recent"])' "$T/c1"
A64=$(base64 -w0 "$T/a.jpg"); B64=$(base64 -w0 "$T/b.jpg")
check "context item" '[.[]|select(.type=="conversation.item.create")][3].item | .id=="ctx_pointed" and .role=="user" and
  [.content[].type]==["input_text","input_image","input_image"] and
  .content[1]=={"type":"input_image","image_url":("data:image/jpeg;base64,"+$a),"detail":"high"} and
  .content[2]=={"type":"input_image","image_url":("data:image/jpeg;base64,"+$b),"detail":"high"}' "$T/c1" \
  --arg a "$A64" --arg b "$B64"
check "tool item" '[.[]|select(.type=="conversation.item.create")][4].item ==
  {"type":"function_call_output","call_id":"c1","output":"{\"status\":\"done\"}"}' "$T/c1"
check "voice sample" '.[-1].response=='"$HELLO_RESPONSE" "$T/c1"
check "dropped" '[.[]|select(.event=="closed" and .conn==1)][0].code==1006' "$T/rec.jsonl"
recv 2 > "$T/c2"
check "second connection" '[.[].type]==["session.update","conversation.item.create"] and
  .[1].item.id=="history_recent" and .[1].item.content[0].text=="C"' "$T/c2"
check "one drop between the readies" '[.[]|select(.event=="ready" or .event=="disconnected")|.event] ==
  ["ready","disconnected","ready"]' "$T/out"

# 10. Server events are decoded; noise is ignored.
standin '{"rules":[{"when":"ready","do":[
  {"send":{"type":"input_audio_buffer.speech_started"}},
  {"send":{"type":"conversation.item.input_audio_transcription.delta","delta":"Hel"}},
  {"send":{"type":"conversation.item.input_audio_transcription.completed","transcript":"Hello"}},
  {"send":{"type":"input_audio_buffer.speech_stopped"}},
  {"send_binary":{"type":"response.created"}},
  {"send":{"type":"response.output_audio_transcript.delta","delta":"Sure"}},
  {"send_raw":"not json"},
  {"send":{"type":42}},
  {"send":{"type":"rate_limits.updated"}},
  {"send":{"type":"response.function_call_arguments.done","call_id":"c9","name":"task_status"}},
  {"send":{"type":"error","error":{"message":"Item ctx_now does not exist"}}},
  {"send":{"type":"error","error":{"message":"Cancellation failed: no active response found"}}},
  {"send":{"type":"response.done","response":{"output":[{"type":"message"},{"type":"function_call"}]}}},
  {"send":{"type":"response.done"}},
  {"send":{"type":"error","error":{"message":"Item ctx_pointed not found","code":"item_not_found"}}},
  {"pad":1048576}]}]}'
rt realtime --for 3 '{"op":"connect"}' '{"op":"await","event":"ready"}' > "$T/out"
expect_lines "decoded" <(jq -cS . "$T/out") '{"event":"ready"}
{"event":"speech_started"}
{"event":"heard","final":false,"text":"Hel"}
{"event":"heard","final":true,"text":"Hello"}
{"event":"speech_stopped"}
{"event":"response_started"}
{"event":"say","text":"Sure"}
{"arguments":"{}","call_id":"c9","event":"tool_call","name":"task_status"}
{"event":"response_done","had_tool_call":true}
{"event":"response_done","had_tool_call":false}
{"event":"error","text":"Item ctx_pointed not found"}'

# 11. A changed voice restarts the socket without a drop.
standin '{}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"set_voice","voice":"v2"}' \
  '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"connect"}' '{"op":"wait","seconds":0.5}' > "$T/out"
expect_lines "voice restart" "$T/out" '{"event":"ready"}
{"event":"ready"}'
sleep 0.2
[ "$(connections)" = 2 ] || fail "voice restart: $(connections) connections"
check "voice restart close" '[.[]|select(.event=="closed" and .conn==1)][0].code==1001' "$T/rec.jsonl"
recv 2 | head -1 > "$T/setup"
check "new voice" '.[0].session.audio.output.voice=="v2"' "$T/setup"

stop_realtime_standin
echo "app_realtime: all checks passed"
