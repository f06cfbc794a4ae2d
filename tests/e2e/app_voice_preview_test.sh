#!/usr/bin/env bash
# corvantis-probe realtime's preview steps against the stand-in speech service: the voice
# preview reconnects with the chosen voice, collects the sample instead of playing it, and
# answers each failure with its own sentence.
source "$(dirname "$0")/app_common.sh"
mkdir -p "$T/repo"
unset SSL_CERT_DIR SSL_CERT_FILE
"$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1 localhost

standin() {
  stop_realtime_standin
  printf '%s' "$1" > "$T/script.json"
  : > "$T/app.log"
  start_realtime_standin
}
rt() {
  SSL_CERT_FILE=$T/tls/ca.pem CORVANTIS_REPO=$T/repo AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai \
    AZURE_OPENAI_REALTIME_DEPLOYMENT=dep AZURE_OPENAI_API_KEY=k1-secret-7f3a "$P" --app-log "$T/app.log" "$@"
}
recv() { jq -c --argjson c "$1" 'select(.event=="received" and .conn==$c) | .text | fromjson' "$T/rec.jsonl"; }
connections() { jq -s '[.[]|select(.event=="connection")]|length' "$T/rec.jsonl"; }
# message FILE: the preview's message and byte count.
preview_of() { jq -c -s 'map(select(.event == "preview")) | map([.bytes, .message])' "$1"; }

# 1. Success: the state goes to connecting, is recomputed, then the sample arrives whole.
standin '{"rules":[{"when":"response.create","do":[{"send":{"type":"response.created"}},{"audio":{"item_id":"P","bytes":4800,"count":3}},{"send":{"type":"response.done","response":{"output":[]}}}]}]}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"set_voice","voice":"v3"}' \
  '{"op":"preview","out":"'$T'/pv.raw"}' '{"op":"await","event":"preview"}' > "$T/out"
check "preview order" '[.[] | select(.event == "state" or .event == "preview") | [.event, .state // .message, .bytes]] ==
  [["state","connecting",null],["state","paused",null],["preview","",14400]]' "$T/out"
python3 - "$T/pv.raw" <<'PY' || fail "the sample is not the tone"
import math, struct, sys
d = open(sys.argv[1], "rb").read()
tone = [round(8192 * math.sin(2 * math.pi * 440 * n / 24000)) for n in range(7200)]
sys.exit(0 if struct.unpack("<7200h", d) == tuple(tone) else 1)
PY
[ "$(connections)" = 2 ] || fail "connections $(connections)"
jq -e -s 'map(select(.event == "closed" and .conn == 1)) | .[0].code == 1001' "$T/rec.jsonl" > /dev/null ||
  fail "first connection's close: $(grep closed "$T/rec.jsonl")"
recv 2 | head -1 | jq -e '.session.audio.output.voice == "v3"' > /dev/null || fail "voice of the second setup"
recv 2 | jq -e -s 'map(select(.type == "response.create")) | .[0].response.conversation == "none"' > /dev/null ||
  fail "preview request"

# 2. The failures, each with its own sentence.
standin '{"rules":[{"when":"response.create","do":[{"send":{"type":"response.done","response":{"output":[]}}}]}]}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"preview"}' '{"op":"await","event":"preview"}' > "$T/out"
[ "$(preview_of "$T/out")" = '[[0,"No preview audio arrived. Try again."]]' ] || fail "no audio: $(preview_of "$T/out")"
for host in '{"paused":false}' '{"paused":true,"responding":true}' '{"paused":true,"teaching":true}' \
  '{"paused":true,"task":true}' '{"paused":true,"text_conversation":true}'; do
  standin '{}'
  rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"host",'"${host:1}" '{"op":"preview"}' > "$T/out"
  [ "$(preview_of "$T/out")" = '[[0,"Pause voice and let the current request finish before previewing."]]' ] ||
    fail "host $host: $(preview_of "$T/out")"
  ! grep -q '"state"' "$T/out" || fail "host $host changed the state"
  [ "$(connections)" = 1 ] || fail "host $host connections"
done
standin '{"rules":[{"when":"response.create","do":[{"close":[1011,"boom"]}]}]}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"preview"}' '{"op":"await","event":"preview"}' > "$T/out"
[ "$(preview_of "$T/out")" = '[[0,"Voice preview is unavailable. Check the voice service and try again."]]' ] ||
  fail "closed: $(preview_of "$T/out")"
standin '{}'
# The time-out's reconnect comes after the completion: the probe stays a little longer.
rt --speed 20 realtime --for 40 '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"preview"}' \
  '{"op":"await","event":"preview","timeout":60}' > "$T/out"
[ "$(preview_of "$T/out")" = '[[0,"The preview didn'"'"'t arrive. Check your connection and try again."]]' ] ||
  fail "time-out: $(preview_of "$T/out")"
[ "$(connections)" = 3 ] || fail "time-out connections $(connections)"
standin '{}'
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"preview"}' '{"op":"preview_stop"}' > "$T/out"
[ "$(preview_of "$T/out")" = '[[0,"Preview stopped."]]' ] || fail "stopped: $(preview_of "$T/out")"
rt realtime '{"op":"connect"}' '{"op":"await","event":"ready"}' '{"op":"preview"}' '{"op":"preview"}' \
  '{"op":"preview_stop"}' > "$T/out"
[ "$(preview_of "$T/out" | jq -c '.[0]')" = '[0,""]' ] || fail "replaced: $(preview_of "$T/out")"
echo ok
