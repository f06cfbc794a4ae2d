#!/usr/bin/env bash
# Audit records, their failures, the mutation gate, route and doctor, seen from outside.
# Mutating requests go to a service as raw lines, so the gate and the audit log run in
# the service process exactly as they do for a command run in its own process.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

audit_unavailable='{"error":{"code":"audit_unavailable","message":"local audit intent could not be persisted; write refused"},"ok":false,"protocol":"orvanel.local.v1"}'
# The refusal of an intent whose log breaks a rule, which it names (as jq -c prints it).
unavailable_because() {
  jq -cn --arg m "local audit intent could not be persisted; write refused: $1" \
    '{error:{code:"audit_unavailable",message:$m},ok:false,protocol:"orvanel.local.v1"}'
}
LOG=$ORVANEL_AUDIT_PATH

echo "== audit records"
svc
raw "$S" '{"op":"type","text":"hello"}' >/dev/null
check "two records" "$(jq -sc 'map([.phase,.operation,.ok,.status])' "$LOG")" '[["intent","type",false,""],["result","type",false,""]]'
check_jq "intent is redacted" "$(head -1 "$LOG")" '.text_sha256=="2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824" and .text_utf8_bytes==5 and (.process_id|type)=="number" and (.ts|test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")) and (has("text")|not)'
check "text never written" "$(grep -c hello "$LOG")" "0"
check "folder and log modes" "$(stat -c %a "$(dirname "$LOG")" "$LOG" | tr '\n' ' ')" "700 600 "
check "lock file" "$([ -f "$LOG.lock" ] && echo present)" "present"
raw "$S" $'{"op":"window_move","app":"a\u2028b","x":1,"y":2}' >/dev/null
raw "$S" $'{"op":"window_move","app":"c\u0085d","x":1,"y":2}' >/dev/null
check_jq "records holding line separators survive" "$("$E" audit-read --limit 4)" '.count==4 and .bounded==true and .source=="local_redacted_audit" and [.entries[].app]==["a\u2028b","a\u2028b","c\u0085d","c\u0085d"]'
raw "$S" '{"op":"ping"}' >/dev/null
check "non-mutating requests leave no record" "$(wc -l <"$LOG")" "6"

echo "== rotation"
R=$(scratch)/logs/audit.jsonl
svc ORVANEL_AUDIT_PATH="$R" ORVANEL_AUDIT_MAX_BYTES=4096
# A long application name makes each request's two records about 1.3 KB: three requests
# fill the smallest log, so twenty rotate it about six times.
move="{\"op\":\"window_move\",\"app\":\"$(printf 'a%.0s' $(seq 600))\",\"x\":1,\"y\":2}"
for _ in $(seq 20); do raw "$S" "$move" >/dev/null; done
check "generations" "$(ls "$(dirname "$R")" | tr '\n' ' ')" "audit.jsonl audit.jsonl.1 audit.jsonl.2 audit.jsonl.3 audit.jsonl.lock "
check "log within the limit" "$([ "$(stat -c %s "$R")" -le 4096 ] && echo within)" "within"
for n in 1 2 3; do
  check "generation $n within the limit" "$([ "$(stat -c %s "$R.$n")" -le 4096 ] && echo within)" "within"
done
loops=()
for _ in 1 2 3 4; do
  (for _ in $(seq 5); do ORVANEL_AUDIT_PATH="$R" ORVANEL_AUDIT_MAX_BYTES=4096 "$E" audit-read --limit 1 >/dev/null; \
     raw "$S" "$move" >/dev/null; done) &
  loops+=($!)
done
wait "${loops[@]}"
check "every line parsable" "$(cat "$R" "$R".[123] | jq -c . >/dev/null 2>&1 && echo parsable)" "parsable"

echo "== audit failures are bounded"
A=$(scratch)/logs/audit.jsonl
svc ORVANEL_AUDIT_PATH="$A"
mkdir -p "$(dirname "$A")"; chmod 755 "$(dirname "$A")"
folder=$(dirname "$A")
open_folder="the audit log cannot be kept in $folder: $folder is open to its group or others (mode 0755): make it owner-only (chmod 700)"
check "open folder refuses the intent, named" "$(raw "$S" '{"op":"type","text":"x"}' | jq -c .)" "$(unavailable_because "$open_folder")"
check "folder left alone" "$(stat -c %a "$(dirname "$A")")" "755"
check_jq "ping still answers" "$("$E" ping --socket "$S")" '.ok'
check_jq "doctor reports the audit log unwritable, and why" "$(ORVANEL_AUDIT_PATH="$A" "$E" doctor)" \
  ".audit==false and .ok and .folder_problems==[\"$open_folder\"]"
chmod 700 "$(dirname "$A")"
touch "$(dirname "$A")/target"; ln -s target "$A"
check "linked log unreadable" "$(ORVANEL_AUDIT_PATH="$A" "$E" audit-read)" '{"error":{"code":"audit_read_failed","message":"the local audit file is unavailable"},"ok":false,"protocol":"orvanel.local.v1"}'
check "linked log refuses the intent, named" "$(raw "$S" '{"op":"type","text":"x"}' | jq -c .)" \
  "$(unavailable_because "$A is a link: put the file itself in its place")"
rm "$A"; mkfifo -m 600 "$A"
check "FIFO log refuses the intent, named" "$(timeout 10 $RAW "$S" '{"op":"type","text":"x"}' | jq -c .)" \
  "$(unavailable_because "$A is not a regular file: move it aside")"
out=$(ORVANEL_AUDIT_PATH="$A" timeout 10 "$E" audit-read); status=$?
check_jq "FIFO log unreadable" "$out" '.error.code=="audit_read_failed"'
check "FIFO read status" "$status" "1"
rm "$A"
hold_lock "$A.lock"
check "held lock refuses the intent" "$(timeout 7 $RAW "$S" '{"op":"type","text":"x"}')" "$audit_unavailable"
release_lock
raw "$S" '{"op":"type","text":"x"}' >/dev/null
check "records again once the holder is gone" "$(wc -l <"$A")" "2"

echo "== the mutation gate"
G=$(scratch)
mkfifo "$G/fifo"
now_ns() { echo $(($(date +%s%N))); }
printf '{"wall_ns":%s}' "$(( $(now_ns) - 3000000000 ))" >"$G/old"
printf '{"wall_ns":%s}' "$(( $(now_ns) + 10000000000 ))" >"$G/future"
for beat in /dev/zero "$G/fifo" "$G/missing" "$G/old" "$G/future"; do
  out=$(ORVANEL_BENCHMARK_HEARTBEAT_PATH=$beat timeout 10 "$E" ping); status=$?
  check_jq "ping with heartbeat file $(basename "$beat")" "$out" '.ok'
  check "its status" "$status" "0"
done
svc ORVANEL_TEST_MODE=1
missing='the benchmark heartbeat is missing; pending mutation refused'
stale='the benchmark heartbeat is stale after a host sleep, lock, clock change, or harness stall'
before=$(wc -l <"$LOG")
while IFS='|' read -r wall expected; do
  request="{\"op\":\"type\",\"text\":\"x\",\"benchmark_heartbeat_required\":true${wall:+,\"benchmark_heartbeat_wall_ns\":$(eval echo "$wall")}}"
  check "heartbeat ${wall:-absent}" "$(raw "$S" "$request" | jq -r .error.message)" "$expected"
done <<'TABLE'
|the benchmark heartbeat is missing; pending mutation refused
"\"soon\""|the benchmark heartbeat is missing; pending mutation refused
$(( $(now_ns) - 3000000000 ))|the benchmark heartbeat is stale after a host sleep, lock, clock change, or harness stall
$(( $(now_ns) + 10000000000 ))|the benchmark heartbeat is stale after a host sleep, lock, clock change, or harness stall
$(now_ns)|a focused editable field and Accessibility permission are required
TABLE
check "refused requests add no record" "$(wc -l <"$LOG")" "$((before + 2))"
# A refusal by the action changed nothing: it stays the answer without its result record.
check_jq "lost result record of a refusal" "$(raw "$S" '{"op":"key","key":"a","test_fail_audit_phase":"result"}')" '.ok==false and .error.code!="post_commit_audit_unavailable" and .error.code!="audit_unavailable"'
check "lost intent record" "$(raw "$S" '{"op":"key","key":"a","test_fail_audit_phase":"intent"}')" "$audit_unavailable"

echo "== route and doctor"
check "route local-recall" "$("$E" route " Local-Recall")" '{"backend":"local-cli","candidate_order":["orvanel"],"capability":"local_recall","decision":"ordered_capability_resolver","executor":"orvanel memory","executor_available":true,"ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"orvanel_component_available","source_owned":true}'
check_jq "route git_repo" "$("$E" route git_repo)" '.executor=="/usr/bin/git" and .candidate_order==["local-cli","orvanel"] and .source_owned==false'
check "route json_query" "$(PATH=/usr/bin "$E" route json_query | jq -r .executor)" "/usr/bin/jq"
check "json_query missing" "$(PATH=/nonexistent "$E" route json_query | jq -r .error.message)" "the purpose-built CLI for this capability is not installed"
T=$(scratch)
mkdir -p "$T/.cargo/bin" "$T/ok"; cp /usr/bin/jq "$T/.cargo/bin/"; ln -s "$T/.cargo/bin/jq" "$T/ok/jq"
check "jq only inside a tool root" "$(PATH=$T/.cargo/bin:$T/ok "$E" route json_query | jq -r .error.code)" "cli_unavailable"
check "route file_open" "$("$E" route file_open | jq -r .executor)" "/usr/bin/xdg-open"
check "route file_list" "$("$E" route file_list | jq -r .executor)" "/usr/bin/ls"
check "route file_trash keys" "$("$E" route file_trash | jq -c keys)" '["backend","capability","executor","executor_available","ok","operation","probe_required","protocol","remote","source_owned"]'
check "route chat_ingest" "$("$E" route chat_ingest | jq -r .error.code)" "unknown_capability"
check "route without a text capability" "$(raw "$S" '{"op":"route","capability":5}')" '{"error":{"code":"invalid_request","message":"route requires a capability"},"ok":false,"protocol":"orvanel.local.v1"}'
check_jq "doctor" "$("$E" doctor)" '.accessibility==false and .screen_recording==false and .audit==true and .audit_path==env.ORVANEL_AUDIT_PATH and (.capabilities|length)==86 and (.capabilities|index("ping"))==null and (.capabilities|index("doctor"))==null and .transport=="owner_only_unix_socket" and .remote==false'

verdict
