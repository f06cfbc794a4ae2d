#!/usr/bin/env bash
# The local service's own lifecycle under faults: stop signals, a second start next to a
# service that does not accept, and clients that trickle their request.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

busy='{"error":{"code":"service_busy","message":"another local Orvanel operation is still in progress; retry later"},"ok":false,"protocol":"orvanel.local.v1"}'
already='{"error":{"code":"serve_failed","message":"a service is already accepting connections at the socket path"},"ok":false,"protocol":"orvanel.local.v1"}'
bind_socket='import socket, sys, time; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(); print("bound", flush=True); time.sleep(60)'

echo "== stop signals end the service and remove its socket"
while read -r signal number; do
  svc
  kill -"$signal" "$P"; wait "$P"; status=$?
  check "SIG$signal: ends by the signal, socket gone" "$status $([ -e "$S" ] || echo gone)" "$((128 + number)) gone"
done <<'TABLE'
TERM 15
INT 2
HUP 1
TABLE

svc
mv "$S" "$D/run/moved.sock"
coproc OTHER { /usr/bin/python3 -c "$bind_socket" "$S"; }
started_pids+=($OTHER_PID)
read -r _ <&"${OTHER[0]}"
kill -TERM "$P"; wait "$P"
check "a socket bound by someone else at the path is kept" "$([ -S "$S" ] && echo kept)" "kept"
check "the service's own socket under a new name is kept" "$([ -S "$D/run/moved.sock" ] && echo kept)" "kept"
kill "$OTHER_PID"; wait "$OTHER_PID" 2>/dev/null

echo "== a long operation leaves the standalone reads answered"
W=$(scratch)
# Every read addressed to the focused field takes D real milliseconds.
slow_scene() { jq ".apps[0].children[0].children[0].read_delay_ms = $2" \
  "$SOURCE/tests/fixtures/desktop/input.json" >"$W/$1.json"; }
slow_scene slow 60000
svc ORVANEL_DESKTOP=sim:$W/slow.json
"$E" targets --app Editor --socket "$S" >"$W/targets" 2>&1 &
long=$!; started_pids+=($long)
wait_until "the long read holds the engine" \
  bash -c "$E frontmost --socket $S 2>/dev/null | grep -q service_busy"
check_jq "ping answered beside it" "$("$E" ping --socket "$S")" ".pid==$P"
check_jq "audit read answered beside it" "$("$E" audit-read --socket "$S")" '.ok and .operation=="audit_read"'
check_jq "chat list answered beside it" "$("$E" chat-list --socket "$S")" '.ok'
check "the long read still runs" "$(kill -0 "$long" && echo running)" "running"
check_jq "and holds the engine" "$("$E" windows --socket "$S")" '.error.code=="service_busy"'
kill -TERM "$P"; wait "$P"; status=$?
check "a read is not waited for: the service ends by the signal" "$status" "143"
kill "$long" 2>/dev/null; wait "$long" 2>/dev/null

echo "== a stop waits for a running mutation and records its result"
# The audit log's records of one operation, as "phase:ok:error_code" words.
records() { "$E" audit-read --limit 1000 | jq -r --arg op "$1" \
  '[.entries[]|select(.operation==$op)|"\(.phase):\(.ok):\(.error_code // "")"]|join(" ")'; }
# The operation's last record is an intent.
has_intent() { [[ "$(records "$1")" == *intent:false: ]]; }
slow_scene typing 400
svc ORVANEL_DESKTOP=sim:$W/typing.json
"$E" type hello --socket "$S" >/dev/null 2>&1 &
typing=$!; started_pids+=($typing)
wait_until "the typing's intent recorded" has_intent type
kill -TERM "$P"; wait "$P"; status=$?
check "the service ends by the signal" "$status" "143"
check "the typing ran to its end and has its result" "$(records type)" "intent:false: result:true:"
wait "$typing" 2>/dev/null

echo "== a stop sends the reply of a copy that has finished"
# The operation has at least N audit records.
has_records() {
  [ "$("$E" audit-read --limit 1000 | jq --arg op "$1" '[.entries[]|select(.operation==$op)]|length')" -ge "$2" ]
}
# The service holds each reply 1.5 s after the engine is free again, so the stop always
# lands between the copy's result record and its reply.
head -c 300000 /dev/urandom >"$W/original"
for round in 1 2 3; do
  svc ORVANEL_TEST_MODE=1 ORVANEL_TEST_REPLY_HOLD_MS=1500
  "$E" file-copy "$W/original" "$W/copy$round" --socket "$S" >"$W/copied$round" 2>&1 &
  copier=$!; started_pids+=($copier)
  wait_until "copy $round's result recorded" has_records file_copy $((round * 2))
  kill -TERM "$P"; wait "$P"; status=$?
  wait "$copier"; copied=$?
  check "round $round: the service ends by the signal" "$status" "143"
  check "round $round: the client got the verified reply" \
    "$copied $(jq -r '.status' "$W/copied$round")" "0 verified"
  check "round $round: the copy is whole" "$(cmp "$W/original" "$W/copy$round" && echo same)" "same"
done
check "every copy has its result" "$(records file_copy)" \
  "intent:false: result:true: intent:false: result:true: intent:false: result:true:"

echo "== only SIGKILL leaves an intent without its result"
svc ORVANEL_DESKTOP=sim:$W/typing.json
"$E" type again --socket "$S" >/dev/null 2>&1 &
typing=$!; started_pids+=($typing)
wait_until "the second typing's intent recorded" has_intent type
kill -KILL "$P"; wait "$P"; status=$?
check "killed outright" "$status" "137"
check "the second intent stands alone" "$(records type)" "intent:false: result:true: intent:false:"
wait "$typing" 2>/dev/null

echo "== a second start next to a service that does not accept"
svc
kill -STOP "$P"
# The stopped service's backlog fills; further connects would wait.
coproc FILLER { $RAW --hold 24 --seconds 30 --connect-timeout 0.5 "$S"; }
started_pids+=($FILLER_PID)
read -r ready held failed <&"${FILLER[0]}"
check "backlog full" "$ready $((held > 0)) $((failed > 0))" "ready 1 1"
out=$(timeout 20 "$E" serve --socket "$S"); status=$?
check "refused, not hung" "$out $status" "$already 1"
check "stopped service's socket kept" "$([ -S "$S" ] && echo kept)" "kept"
kill "$FILLER_PID"; wait "$FILLER_PID" 2>/dev/null
kill -CONT "$P"
wait_until "resumed service answers" bash -c "$E ping --socket $S 2>/dev/null | jq -e .pid==$P >/dev/null"

echo "== clients that trickle their request lose their slot"
svc
coproc TRICKLE { $RAW --hold 16 --seconds 40 --keep-alive "$S"; }
started_pids+=($TRICKLE_PID)
read -r ready held failed <&"${TRICKLE[0]}"
check "sixteen trickling" "$ready $held $failed" "ready 16 0"
# Each trickling connection gets its whole request's deadline (5 s), then its slot returns,
# long before the trickle stops.
WAIT_SECONDS=30 wait_until "a seventeenth client served" \
  bash -c "$E ping --socket $S 2>/dev/null | jq -e .pid==$P >/dev/null"
check "trickle still going" "$(kill -0 "$TRICKLE_PID" && echo going)" "going"
kill "$TRICKLE_PID"; wait "$TRICKLE_PID" 2>/dev/null

verdict
