#!/usr/bin/env bash
# Drives `memory index` and `memory status` of the built engine over generated native
# transcripts of every provider: what lands in the store, what a second run leaves alone,
# growth, partial lines, removals, a vanished provider root, the deadline and the window.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
python3 "$GEN" acceptance "$T"
CX=$T/codex/2026/01/01/rollout-a.jsonl
A=$T/claude/proj/a.jsonl

# --- first index ---
run memory index
expect_eq "index status" 0 "$STATUS"
expect_eq "index key count" 18 "$(field 'keys | length')"
expect_eq "index summary" \
  '["index",{"antigravity":1,"claude":3,"codex":1,"grok":1,"opencode":0},6,0,[],1,6,12]' \
  "$(field '[.operation,.discovered_files,.changed_files,.failed_files,.failures,.skipped_records,.sessions,.messages]')"
expect_eq "index database" "$DB" "$(jq -r .database "$OUT")"

# --- what the store holds ---
CK="codex:cx-1:$CX"
expect_eq "codex session" "/w/cx|Fix the parser|2026-01-01T10:00:00Z|2026-01-01T10:00:04Z" \
  "$(q "select cwd,title,started_at,updated_at from sessions where session_key='$CK'")"
expect_eq "codex roles, injected context as system" "system,user,assistant,tool" \
  "$(q "select group_concat(role) from (select role from messages where session_key='$CK' order by ordinal)")"
expect_eq "codex lineage" 'cx-0|12|{"forked_from_id":"cx-0","forked_from_ordinal_exclusive":"12"}' \
  "$(q "select parent_session_id,fork_point_ordinal,metadata_json from session_lineage where session_key='$CK'")"
expect_eq "codex tool call" 'tool_call|shell|c1|{"cmd":"ls"}' \
  "$(q "select kind,name,call_id,text from blocks where session_key='$CK' and message_ordinal=2")"
expect_eq "claude assistant" "0,2|m-x|u1" \
  "$(q "select (select group_concat(block_ordinal) from blocks b where b.session_key=m.session_key and b.message_ordinal=m.ordinal),model,parent_message_id from messages m where session_key like 'claude:cl-1:%' and ordinal=1")"
expect_eq "grok s2" '/w/grok|{"a":2,"b":1}' \
  "$(q "select s.cwd,b.text from sessions s join blocks b on b.session_key=s.session_key where s.session_id='s2' and b.message_ordinal=1")"
expect_eq "antigravity" "/w/ag|2" "$(q "select cwd,message_count from sessions where session_id='ag-1'")"

expect_eq "fts resume" 1 "$(q "select count(*) from messages_fts where messages_fts match 'resume'")"
expect_eq "fts zebra" 1 "$(q "select count(*) from messages_fts where messages_fts match 'zebra'")"
expect_eq "text after NUL" 1 \
  "$(q "select instr(cast(text as blob), cast('zebra tail' as blob)) > 0 from messages where session_key like 'claude:cl-2:%'")"

BIG=$T/claude/proj/big.jsonl
LEN=$(($(head -n1 "$BIG" | wc -c) - 1))
SHA=$(head -n1 "$BIG" | head -c "$LEN" | sha256sum | cut -d' ' -f1)
expect_eq "big block" "32768|source_record_v1|0|140000|1|$BIG|0|$LEN|$SHA" \
  "$(q "select length(text), json_extract(payload_json,'\$.storage'), json_extract(payload_json,'\$.block_ordinal'), json_extract(payload_json,'\$.original_text_utf8_bytes'), json_extract(payload_json,'\$.text_truncated') = 1, json_extract(payload_json,'\$.source.path'), json_extract(payload_json,'\$.source.offset'), json_extract(payload_json,'\$.source.length'), json_extract(payload_json,'\$.source.sha256') from blocks where session_key like 'claude:cl-big:%'")"

# --- status ---
run memory status
expect_eq "status status" 0 "$STATUS"
expect_eq "status key count" 19 "$(field 'keys | length')"
expect_eq "status counts" '[true,0,0,6,12,13,{"antigravity":1,"claude":3,"codex":1,"grok":1}]' \
  "$(field '[.fresh,.stale_files,.removed_source_files,.sessions,.messages,.blocks,.providers]')"
expect_eq "status indexed_at" true "$(field '.indexed_at | test("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")')"
expect_eq "status roots" '[["codex",true],["claude",true],["grok",true],["opencode",false],["antigravity",true]]' \
  "$(field '[.source_roots[] | [.provider, .exists]]')"

# --- unchanged, then touched ---
run memory index
expect_eq "second index" "[0,6]" "$(field '[.changed_files,.unchanged_files]')"
touch -d '2030-01-01' "$CX"
run memory status
expect_eq "touched status" "[1,false]" "$(field '[.stale_files,.fresh]')"
BEFORE=$(q "select max(revision) from change_log")
run memory index
expect_eq "touched index" "[1,0]" "$(field '[.changed_files,.appended_files]')"
expect_eq "touched change log" "upsert" \
  "$(q "select group_concat(operation) from change_log where revision > $BEFORE")"

# --- growth, then a partial line ---
printf '%s\n' '{"type":"user","sessionId":"cl-1","uuid":"u9","timestamp":"2026-01-02T11:00:00Z","message":{"role":"user","content":"more"}}' >>"$A"
run memory index
expect_eq "append index" "[1,1]" "$(field '[.appended_files,.changed_files]')"
expect_eq "appended count" 3 "$(q "select message_count from sessions where session_key like 'claude:cl-1:%'")"
SIZE=$(stat -c %s "$A")
printf '%s' '{"type":"user"' >>"$A"
run memory index
expect_eq "partial index" 1 "$(field .deferred_partial_files)"
expect_eq "partial stored size" "$SIZE" "$(q "select size from source_files where path='$A'")"

# --- a removed transcript ---
rm "$T/grok/s2/chat_history.jsonl"
run memory index
expect_eq "removed files" 1 "$(field .removed_files)"
expect_eq "last change" "delete|grok:s2:$T/grok/s2/chat_history.jsonl" \
  "$(q "select operation,session_key from change_log order by revision desc limit 1")"

# --- a provider root that vanished removes nothing; an empty one does ---
mv "$T/claude" "$T/claude.away"
run memory index
expect_eq "vanished root removed" 0 "$(field .removed_files)"
expect_eq "vanished root sessions" 3 "$(q "select count(*) from sessions where provider='claude'")"
run memory status
expect_eq "vanished root status" '[0,false]' \
  "$(field '[.removed_source_files, (.source_roots[] | select(.provider=="claude") | .exists)]')"
mv "$T/claude.away" "$T/claude"
run memory index
expect_eq "root back" 0 "$(field .changed_files)"
mv "$T/ag" "$T/ag.away"
mkdir "$T/ag"
run memory index
expect_eq "empty root removes" "1|0" "$(field .removed_files)|$(q "select count(*) from sessions where provider='antigravity'")"

# --- deadline and usage ---
SESSIONS=$(q "select count(*) from sessions")
touch -d '2031-01-01' "$CX"
ORVANEL_INDEX_DEADLINE_MS=0 run memory index
expect_eq "deadline status" 2 "$STATUS"
expect_eq "deadline error" '["index_timeout","Knowledge indexing exceeded its total execution deadline"]' \
  "$(jq -c '[.error.code,.error.message]' "$ERR")"
expect_eq "deadline sessions" "$SESSIONS" "$(q "select count(*) from sessions")"
run memory index now
expect_eq "usage status" 2 "$STATUS"
expect_eq "usage error" '["unknown_option","Unexpected argument '"'now'"'"]' \
  "$(jq -c '[.error.code,.error.message]' "$ERR")"

# --- a record longer than the window ---
fresh
mkdir -p "$T/claude/p"
W=$T/claude/p/w.jsonl
python3 - "$W" <<'PY'
import json, sys
record = {"type": "user", "sessionId": "w", "message": {"role": "user", "content": ""}}
base = len(json.dumps(record, separators=(",", ":")))
record["message"]["content"] = "x" * (5000 - base)
text = json.dumps(record, separators=(",", ":"))
assert len(text) == 5000
open(sys.argv[1], "w").write(text + "\n")
PY
ORVANEL_TRANSCRIPT_WINDOW_BYTES=1000 run memory index
expect_eq "window status" 0 "$STATUS"
expect_eq "window failure" "[1,\"claude\",\"$W\",true]" \
  "$(field '[.failed_files, .failures[0].provider, .failures[0].path, (.failures[0].reason | contains("transcript_window_no_progress"))]')"

finish "knowledge index"
