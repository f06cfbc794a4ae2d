#!/usr/bin/env bash
# The local service seen from outside: start-up checks, replies, limits, peers, and the
# client's failures, which are reported and never run in the command's own process.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

busy_limit='{"error":{"code":"service_busy","message":"the local service connection limit is full"},"ok":false,"protocol":"orvanel.local.v1"}'
prefix='local service socket exists but the request failed; direct fallback refused: '

echo "== start and refusals"
svc
# The socket listens a moment before the service has started its loops and says so.
wait_until "the banner" grep -q "serving locally" "$D/banner"
check "banner" "$(cat "$D/banner")" "Orvanel Computer serving locally at $S"
check "folder and socket modes" "$(stat -c %a "$D/run" "$S" | tr '\n' ' ')" "700 600 "
check_jq "ping names the service" "$("$E" ping --socket "$S")" ".pid==$P"
out=$("$E" serve --socket "$S"); status=$?
check "second service refused" "$out $status" '{"error":{"code":"serve_failed","message":"a service is already accepting connections at the socket path"},"ok":false,"protocol":"orvanel.local.v1"} 1'
mkdir -m 755 "$D/open"
out=$("$E" serve --socket "$D/open/s.sock"); status=$?
check "open folder refused" "$status" 1
check_jq "open folder refused, named with what to do" "$out" \
  "keys==[\"error\",\"ok\",\"protocol\"] and .error.code==\"serve_failed\" and .error.message==\"cannot keep the socket in $D/open: $D/open is open to its group or others (mode 0755): make it owner-only (chmod 700)\""
check "open folder left alone" "$(stat -c %a "$D/open")" "755"
out=$(cd "$D" && "$E" serve --socket rel.sock); status=$?
check_jq "relative socket path refused, named" "$out" \
  '.error.code=="serve_failed" and .error.message=="the socket path rel.sock is not an absolute path: give --socket an absolute one"'
check "relative socket path: nothing made" "$status $(ls "$D" | grep -c rel.sock)" "1 0"
touch "$D/regular"; chmod 600 "$D/regular"
check_jq "regular file at the path refused" "$("$E" serve --socket "$D/regular")" '.error.message=="refusing non-socket path"'
long=$(scratch)
long_dir=$long/$(printf 'd%.0s' $(seq $((95 - ${#long}))))
path103=$long_dir/103.sk
path104=$long_dir/1044.sk
check "path lengths" "${#path103} ${#path104}" "103 104"
out=$(timeout 10 "$E" serve --socket "$path104"); status=$?
check "104-byte path" "$(printf '%s' "$out" | jq -r .error.message) $status" "socket path is too long: $path104 is 104 bytes, a socket path holds at most 103: give --socket a shorter one 1"
background "$E" serve --socket "$path103" 2>/dev/null
wait_until "103-byte socket" is_socket "$path103"
check_jq "103-byte path serves" "$("$E" ping --socket "$path103")" '.ok'

echo "== replies"
check "unknown operation" "$(raw "$S" '{"op":"nope"}')" '{"error":{"code":"unknown_operation","message":"unsupported operation: nope"},"ok":false,"protocol":"orvanel.local.v1"}'
check "array request" "$(raw "$S" '[1,2]')" '{"error":{"code":"invalid_json","message":"request must be a JSON object"},"ok":false,"protocol":"orvanel.local.v1"}'
for line in '{' '"op"' ''; do
  check_jq "io_error for '$line'" "$(raw "$S" "$line")" '.error.code=="io_error"'
done
check_jq "nothing sent, write side closed" "$(raw --half-close "$S" '')" '.error.code=="io_error" and .error.message=="No data available"'
check_jq "request of exactly 1 MiB" "$(raw --pad-to 1048576 "$S" '{"op":"ping"}')" '.ok'
check_jq "one byte more" "$(raw --pad-to 1048577 "$S" '{"op":"ping"}')" '.error.code=="io_error" and .error.message=="Message too long"'
check_jq "no line feed, write side closed" "$(raw --half-close "$S" '{"op":"ping"}')" '.operation=="ping"'
check_jq "only the first of two lines" "$(raw "$S" $'{"op":"ping"}\n{"op":"nope"}')" '.operation=="ping"'

coproc HOLDER { $RAW --hold 16 --seconds 60 --keep-alive "$S"; }
started_pids+=($HOLDER_PID)
read -r ready held failed <&"${HOLDER[0]}"
check "sixteen held" "$ready $held $failed" "ready 16 0"
check "seventeenth connection" "$(raw --silent "$S")" "$busy_limit"
kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null
wait_until "slots back" bash -c "$E ping --socket $S | jq -e .ok >/dev/null"

svc ORVANEL_TEST_MODE=1
# The probes start once the delayed request is sent. It may still be taken after a probe
# that holds the engine, and is then refused busy; it is sent again (at most five times)
# until it is the one that holds.
# refused_busy: a frontmost request (its reply in out, its status in status) is refused busy.
refused_busy() { out=$("$E" frontmost --socket "$S"); status=$?; [[ "$out" == *service_busy* ]]; }
for _ in 1 2 3 4 5; do
  rm -f "$D/sent"
  raw --sent "$D/sent" "$S" '{"op":"frontmost","test_delay_ms":5000}' >"$D/delayed" &
  delayed=$!
  wait_until "delayed request sent" test -e "$D/sent"
  # Requests before the delayed one is taken are served; the first one after meets it. On
  # a loaded machine the sent request may take seconds to be taken, so the requests go on
  # for up to 40 s; once it is taken, its 5 s hold leaves room for many of them.
  unanswered=0
  poll_until 40 refused_busy || true
  # The delayed request holds the engine for 5 s; pings meanwhile are answered all the same.
  for _ in 1 2 3; do
    "$E" ping --socket "$S" | jq -e ".pid==$P" >/dev/null || unanswered=$((unanswered + 1))
  done
  wait "$delayed"
  jq -e '.error.code == "service_busy"' "$D/delayed" >/dev/null || break
done
check "pings answered while the engine is held" "$unanswered" "0"
check "second operation refused" "$out $status" '{"error":{"code":"service_busy","message":"another local Orvanel operation is still in progress; retry later"},"ok":false,"protocol":"orvanel.local.v1"} 1'
check_jq "delayed request answered" "$(cat "$D/delayed")" '.operation=="frontmost" or .error.code!="service_busy"'
check_jq "next request served" "$("$E" frontmost --socket "$S")" '.error.code!="service_busy"'
check_jq "next ping served" "$("$E" ping --socket "$S")" ".pid==$P"

echo "== client failures are reported, never bypassed"
kill -9 "$P"; wait "$P" 2>/dev/null
out=$("$E" ping --socket "$S"); status=$?
check_jq "refused connection" "$out" ".error.code==\"local_service_unavailable\" and .error.message==\"${prefix}Connection refused\" and (has(\"pid\")|not)"
check "refused status" "$status" "1"
background "$E" serve --socket "$S" 2>/dev/null
P=${started_pids[-1]}
wait_until "restarted service" bash -c "$E ping --socket $S 2>/dev/null | jq -e .pid==$P >/dev/null"
check_jq "stale socket replaced" "$("$E" ping --socket "$S")" ".pid==$P"
touch "$D/file"; chmod 600 "$D/file"
check_jq "regular file" "$("$E" ping --socket "$D/file")" ".error.message==\"${prefix}refusing non-socket path\""
chmod 660 "$S"
check_jq "group-accessible socket" "$("$E" ping --socket "$S")" ".error.message==\"${prefix}socket must be owner-owned and owner-only\""
out=$(timeout 10 "$E" serve --socket "$S"); status=$?
check "group-accessible socket is neither probed nor replaced" "$out $status $(stat -c %a "$S")" '{"error":{"code":"serve_failed","message":"socket must be owner-owned and owner-only"},"ok":false,"protocol":"orvanel.local.v1"} 1 660'
chmod 600 "$S"
mkdir -m 700 "$D/folder"
check_jq "folder at the path" "$("$E" ping --socket "$D/folder")" ".error.code==\"local_service_unavailable\""

X=$D/close.sock
background $STAND_IN "$X" close
wait_until "closing stand-in" is_socket "$X"
out=$("$E" ping --socket "$X")
check "lost reply of a read-only request" "$(printf '%s' "$out" | jq -c keys)" '["error","ok","protocol"]'
check_jq "lost reply names the error" "$out" ".error.message==\"${prefix}No data available\""
for size in 12000000 12000001; do
  Z=$D/size$size.sock
  background $STAND_IN "$Z" size "$size"
  wait_until "sized stand-in" is_socket "$Z"
done
check_jq "reply of 12,000,000 bytes" "$("$E" ping --socket "$D/size12000000.sock")" '.ok'
check_jq "one byte more" "$("$E" ping --socket "$D/size12000001.sock")" ".error.message==\"${prefix}Message too long\""
J=$D/array.sock
background $STAND_IN "$J" delay 0 '[1]'
wait_until "array stand-in" is_socket "$J"
check_jq "reply that is no object" "$("$E" ping --socket "$J")" ".error.message==\"${prefix}invalid response\""

echo "== the request the service receives"
Y=$D/echo.sock
background $STAND_IN "$Y" echo
wait_until "echo stand-in" is_socket "$Y"
while IFS='|' read -r words expected; do
  eval "set -- $words"
  check "$words" "$("$E" "$@" --socket "$Y" | jq -c .echo)" "$expected"
done <<'TABLE'
ping|{"op":"ping"}
computer ping|{"op":"ping"}
doctor|{"op":"doctor"}
route " Local-Recall"|{"capability":" Local-Recall","op":"route"}
windows --limit 5|{"limit":5,"op":"windows"}
audit-read --limit x|{"limit":100,"op":"audit_read"}
targets --app Notes --intent "save file" --top 3|{"app":"Notes","compact":false,"intent":"save file","label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":3}
read-text --lang en,de --region 0,0,10,10|{"languages":["en","de"],"limit":100,"op":"read_text","region":"0,0,10,10"}
ax-watch --duration-ms 30000|{"duration_ms":30000,"limit":100,"op":"ax_watch"}
drag --from 1,2 --to 3,4.5 --duration-ms abc|{"dry_run":false,"duration_ms":-1,"from_x":1,"from_y":2,"op":"drag","to_x":3,"to_y":4.5}
open https://example.org/a --dry-run|{"dry_run":true,"op":"open_resource","resource":"https://example.org/a"}
input-plan '[{"op":"key","key":"cmd+s"}]' --pid x --window-title Doc|{"dry_run":false,"op":"input_plan","pid":-1,"steps":[{"key":"cmd+s","op":"key"}],"window_title":"Doc"}
web-act dom:3 --snapshot S1 --profile /p --cdp http://127.0.0.1:9 --verb set --value Ada|{"cdp_url":"http://127.0.0.1:9","dry_run":false,"op":"web_act","snapshot_id":"S1","target_id":"dom:3","value":"Ada","verb":"set"}
chat-search "hello world" --archive A1|{"id":"A1","limit":100,"op":"chat_search","query":"hello world"}
TABLE
out=$(ORVANEL_BENCHMARK_HEARTBEAT_PATH=/nonexistent "$E" ping --socket "$Y" | jq -c .echo)
check "heartbeat keys travel with the request" "$out" '{"benchmark_heartbeat_required":true,"op":"ping"}'

echo "== running out of descriptors does not end the service"
D2=$(scratch); S2=$D2/run/s.sock
# A few above the smallest limit it starts with; more connections than that are held.
prlimit --nofile=28 "$E" serve --socket "$S2" 2>/dev/null &
P2=$!; started_pids+=($P2)
wait_until "limited service" is_socket "$S2"
$RAW --hold 36 --seconds 1 --connect-timeout 0.5 "$S2" >/dev/null
wait_until "limited service answers" bash -c "$E ping --socket $S2 2>/dev/null | jq -e .pid==$P2 >/dev/null"
check "limited service alive" "$(kill -0 "$P2" && echo alive)" "alive"

if [ "$(id -u)" -eq 0 ]; then
  echo "== peers are checked"
  svc
  W=$(mktemp -d); scratch_dirs+=("$W"); chmod 755 "$W"
  cp "$SOURCE/tests/e2e/raw_request.py" "$SOURCE/tests/peers/stand_in_service.py" "$W/"
  chmod 644 "$W"/*.py
  chmod 711 "$SCRATCH_ROOT" "$D" "$D/run"; chmod 666 "$S"
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 "$W/raw_request.py" "$S" '{"op":"ping"}')
  check "service refuses another user" "$out" '{"error":{"code":"unauthorized_peer","message":"local socket peer UID does not match the service owner"},"ok":false,"protocol":"orvanel.local.v1"}'
  chmod 700 "$SCRATCH_ROOT" "$D" "$D/run"; chmod 600 "$S"

  F=$(mktemp -d); scratch_dirs+=("$F"); chmod 777 "$F"
  G=$(mktemp -d); scratch_dirs+=("$G"); chmod 777 "$G"
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 "$W/stand_in_service.py" --log "$G/received" "$F/s.sock" echo &
  started_pids+=($!)
  wait_until "foreign listener" is_socket "$F/s.sock"
  chown root "$F/s.sock"; chmod 600 "$F/s.sock"; chown root "$F"; chmod 700 "$F"
  check_jq "client refuses a foreign listener" "$("$E" ping --socket "$F/s.sock")" ".error.code==\"local_service_unavailable\" and .error.message==\"${prefix}socket must be owner-owned and owner-only\""
  check "listener received nothing" "$(cat "$G/received" 2>/dev/null | wc -c)" "0"
else
  echo "== peers: skipped (needs root for setpriv)"
fi

verdict
