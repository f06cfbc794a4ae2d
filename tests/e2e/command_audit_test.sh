#!/usr/bin/env bash
# Mutating commands typed on the command line: their audit records when they run in the
# command's own process (many processes sharing one log), their heartbeat, and the
# client's report when the service's reply to them is lost. Skipped (77) until the
# engine knows the verbs it types.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

for words in "type x" "key a" "window-move --app a --x 1 --y 2" "wait --text x --timeout-ms 1"; do
  # shellcheck disable=SC2086
  "$E" $words --socket "$SCRATCH_ROOT/none.sock" >/dev/null 2>&1
  if [ $? -eq 2 ]; then
    echo "skipped: the engine does not know '$words' yet"
    exit 77
  fi
done
rm -rf "$(dirname "$ORVANEL_AUDIT_PATH")"

# A reply that comes after the default deadline (30 s): the wait for it runs beside the rest.
D=$(scratch)
Y=$D/slow.sock
background $STAND_IN "$Y" delay 31 '{"ok":true,"operation":"wait"}'
wait_until "slow stand-in" is_socket "$Y"
# Its own audit log, so that nothing it might record lands among the records checked below.
{ ORVANEL_AUDIT_PATH=$D/logs/audit.jsonl "$E" wait --text x --timeout-ms 60000 --socket "$Y" >"$D/long-wait.out"; echo $? >"$D/long-wait.status"; } &
long_wait=$!
started_pids+=($long_wait)

audit_unavailable='{"error":{"code":"audit_unavailable","message":"local audit intent could not be persisted; write refused"},"ok":false,"protocol":"orvanel.local.v1"}'
# The refusal of an intent whose log breaks a rule, which it names (as jq -c prints it).
unavailable_because() {
  jq -cn --arg m "local audit intent could not be persisted; write refused: $1" \
    '{error:{code:"audit_unavailable",message:$m},ok:false,protocol:"orvanel.local.v1"}'
}
LOG=$ORVANEL_AUDIT_PATH

echo "== audit records of commands"
"$E" type hello >/dev/null
check "two records" "$(jq -sc 'map([.phase,.operation,.ok,.status])' "$LOG")" '[["intent","type",false,""],["result","type",false,""]]'
check_jq "intent is redacted" "$(head -1 "$LOG")" '.text_sha256=="2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824" and .text_utf8_bytes==5 and (.process_id|type)=="number" and (has("text")|not)'
check "text never written" "$(grep -c hello "$LOG")" "0"
check "folder and log modes" "$(stat -c %a "$(dirname "$LOG")" "$LOG" | tr '\n' ' ')" "700 600 "
"$E" window-move --app $'a\xe2\x80\xa8b' --x 1 --y 2 >/dev/null
"$E" window-move --app $'c\xc2\x85d' --x 1 --y 2 >/dev/null
check_jq "records holding line separators survive" "$("$E" audit-read --limit 4)" '.count==4 and [.entries[].app]==["a\u2028b","a\u2028b","c\u0085d","c\u0085d"]'

printf '{"operation":"type","phase":"inte' >>"$LOG"  # what a write cut short leaves
"$E" key b >/dev/null
check_jq "a record after a torn line reads back whole" "$("$E" audit-read --limit 2)" '.count==2 and [.entries[] | [.phase, .operation, .key]]==[["intent","key","b"],["result","key","b"]]'

echo "== rotation shared by many processes"
R=$(scratch)/logs/audit.jsonl
# A long application name makes each command's two records about 1.3 KB: three commands
# fill the smallest log, so twenty rotate it about six times.
long_app=$(printf 'a%.0s' $(seq 600))
move() { ORVANEL_AUDIT_PATH=$R ORVANEL_AUDIT_MAX_BYTES=4096 "$E" window-move --app "$long_app" --x 1 --y 2 >/dev/null; }
for _ in $(seq 20); do move; done
check "generations" "$(ls "$(dirname "$R")" | tr '\n' ' ')" "audit.jsonl audit.jsonl.1 audit.jsonl.2 audit.jsonl.3 audit.jsonl.lock "
check "log within the limit" "$([ "$(stat -c %s "$R")" -le 4096 ] && echo within)" "within"
loops=()
for _ in 1 2 3 4; do
  (for _ in $(seq 5); do move; done) &
  loops+=($!)
done
wait "${loops[@]}"
check "every line of every generation parsable" "$(cat "$R" "$R".[123] | jq -c . >/dev/null 2>&1 && echo parsable)" "parsable"

echo "== audit failures of commands"
A=$(scratch)/logs/audit.jsonl
mkdir -p "$(dirname "$A")"; chmod 755 "$(dirname "$A")"
out=$(ORVANEL_AUDIT_PATH=$A "$E" type x); status=$?; out=$(printf '%s' "$out" | jq -c .)
folder=$(dirname "$A")
check "open folder, named with what to do" "$out $status" \
  "$(unavailable_because "the audit log cannot be kept in $folder: $folder is open to its group or others (mode 0755): make it owner-only (chmod 700)") 1"
check "folder left alone" "$(stat -c %a "$(dirname "$A")")" "755"
check_jq "ping still answers" "$(ORVANEL_AUDIT_PATH=$A "$E" ping)" '.ok'
chmod 700 "$(dirname "$A")"; mkfifo -m 600 "$A"
out=$(ORVANEL_AUDIT_PATH=$A timeout 10 "$E" type x); status=$?; out=$(printf '%s' "$out" | jq -c .)
check "FIFO log, named" "$out $status" "$(unavailable_because "$A is not a regular file: move it aside") 1"
rm "$A"
hold_lock "$A.lock"
out=$(ORVANEL_AUDIT_PATH=$A timeout 7 "$E" type x); status=$?
check "held lock" "$out $status" "$audit_unavailable 1"
release_lock
ORVANEL_AUDIT_PATH=$A "$E" type x >/dev/null
check "records again once the holder is gone" "$(wc -l <"$A")" "2"

echo "== heartbeat of commands"
G=$(scratch); mkfifo "$G/fifo"
printf '{"wall_ns":%s}' "$(( $(date +%s%N) - 3000000000 ))" >"$G/old"
printf '{"wall_ns":%s}' "$(( $(date +%s%N) + 10000000000 ))" >"$G/future"
for beat in /dev/zero "$G/fifo" "$G/missing"; do
  check "heartbeat $beat" "$(ORVANEL_BENCHMARK_HEARTBEAT_PATH=$beat timeout 10 "$E" type x | jq -r .error.message)" "the benchmark heartbeat is missing; pending mutation refused"
done
for beat in "$G/old" "$G/future"; do
  check "heartbeat $(basename "$beat")" "$(ORVANEL_BENCHMARK_HEARTBEAT_PATH=$beat timeout 10 "$E" type x | jq -r .error.message)" "the benchmark heartbeat is stale after a host sleep, lock, clock change, or harness stall"
done
printf '{"wall_ns":%s}' "$(date +%s%N)" >"$G/now"
check_jq "fresh heartbeat" "$(ORVANEL_BENCHMARK_HEARTBEAT_PATH=$G/now "$E" type x)" '.error.code!="stale_benchmark_heartbeat"'

echo "== lost replies and long operations"
X=$D/close.sock
background $STAND_IN "$X" close
wait_until "closing stand-in" is_socket "$X"
check_jq "lost reply of type" "$("$E" type hello --socket "$X")" '.error.code=="local_service_unavailable" and .commit_dispatched==true and .retry_safe==false and (.error.message|endswith("; the operation may have run; do not retry"))'
check "lost reply of a dry run" "$("$E" key a --dry-run --socket "$X" | jq -c keys)" '["error","ok","protocol"]'
wait "$long_wait"
check "a minute-long wait outlasts the default deadline" \
  "$(<"$D/long-wait.out") $(<"$D/long-wait.status")" '{"ok":true,"operation":"wait"} 0'

verdict
