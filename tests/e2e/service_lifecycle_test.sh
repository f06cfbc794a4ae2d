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
WAIT_SECONDS=15 wait_until "a seventeenth client served" \
  bash -c "$E ping --socket $S 2>/dev/null | jq -e .pid==$P >/dev/null"
check "trickle still going" "$(kill -0 "$TRICKLE_PID" && echo going)" "going"
kill "$TRICKLE_PID"; wait "$TRICKLE_PID" 2>/dev/null

verdict
