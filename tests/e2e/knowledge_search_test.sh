#!/usr/bin/env bash
# Drives the built engine's reading commands over Codex and Claude transcripts: memory
# search and recall, the sessions namespace (list, search, read, lineage, stats,
# providers), their refusals, and reading on while one transcript cannot be indexed.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

# A Claude transcript whose only record is 5,000 bytes long.
write_oversized() {
  python3 - "$1" <<'EOF'
import json, sys
record = {"type": "user", "sessionId": "cl-big", "uuid": "u9",
          "message": {"role": "user", "content": ""}}
base = len(json.dumps(record, separators=(",", ":")))
record["message"]["content"] = "x" * (5000 - base)
text = json.dumps(record, separators=(",", ":"))
assert len(text) == 5000
with open(sys.argv[1], "w") as f:
    f.write(text + "\n")
EOF
}

fresh
python3 "$GEN" reading "$T"
python3 "$GEN" opencode "$T/oc/opencode.db" --variant acceptance --journal wal

# --- recall as the very first command refreshes the index, then refuses the query ---
expect_error empty_query "A non-empty query is required" memory recall
expect_eq "sessions after the first recall" 5 "$(q "select count(*) from sessions")"
expect_eq "nothing beside the OpenCode database" opencode.db "$(ls "$T/oc")"

# --- search ---
run memory search resume
expect_eq "search status" 0 "$STATUS"
expect_eq "search key count" 11 "$(field 'keys | length')"
expect_eq "search fields" '["search","resume",1,0,[]]' \
  "$(field '[.operation,.query,.count,.memory_count,.memories]')"
expect_eq "hit keys" '["cwd","id","message_count","provider","rank","role","snippet","timestamp","title","updated_at"]' \
  "$(field '.results[0] | keys')"
expect_eq "hit" '["cl-1","claude",true,true]' \
  "$(field '.results[0] | [.id, .provider, (.snippet | contains("Résumé")), .rank < 0]')"
run memory search 'résumé OR zebra'
expect_eq "OR is a word" 0 "$(field .count)"
run memory search error-handling
expect_eq "hyphenated phrase" 1 "$(field .count)"
run memory search zebra
expect_eq "text after NUL" '[1,"cl-2"]' "$(field '[.count, .results[0].id]')"
run sessions search resume
expect_eq "sessions search" '["sessions.search",1]' "$(field '[.operation,.count]')"
run memory recall parser --limit 1
expect_eq "recall" '["recall",1,"cx-aaaa","user"]' \
  "$(field '[.operation,.count,.results[0].id,.results[0].role]')"

# --- query refusals ---
expect_error invalid_limit "--limit must be between 1 and 100" memory search resume --limit 0
expect_error invalid_limit "--limit must be between 1 and 100" memory search resume --limit -3
expect_error unknown_option "Unknown option '-x'" memory search -x
expect_error empty_query "A non-empty query is required" memory search '   '
# A query far past what a person asks is refused before the store is read.
many_words=$(printf 'resume %.0s' $(seq 1 32000))
expect_error query_too_long \
  "A query may hold at most 256 terms and 16384 bytes; this one holds 223999 bytes" \
  memory search $many_words
expect_error query_too_long \
  "A query may hold at most 256 terms and 16384 bytes; this one holds 257 terms" \
  sessions search $(printf 'a %.0s' $(seq 1 257))
run memory search $(printf 'resume %.0s' $(seq 1 256))
expect_eq "256 terms are searched" '[0,1]' "[$STATUS,$(field .count)]"

# --- list ---
run sessions list
expect_eq "list status" 0 "$STATUS"
expect_eq "list key count" 16 "$(field 'keys | length')"
expect_eq "list fields" '["sessions.list",5,5,0,100,false,null,["claude","codex","opencode"],[]]' \
  "$(field '[.operation,.total_count,.count,.offset,.limit,.has_more,.next_offset,.providers,.provider_filter]')"
expect_eq "supported providers" '["codex","claude","grok","opencode","antigravity"]' \
  "$(field .supported_providers)"
expect_eq "summary keys" '[["cwd","id","message_count","provider","started_at","title","updated_at"]]' \
  "$(field '[.sessions[] | keys] | unique')"
expect_eq "newest first" '["cl-2","cl-1","cx-aaaa","ses_b","ses_a"]' "$(field '[.sessions[].id]')"
expect_eq "updated_at descending" true "$(field '[.sessions[].updated_at] | . == (sort | reverse)')"
run sessions list --limit 2
expect_eq "first page" '[2,true,2]' "$(field '[.count,.has_more,.next_offset]')"
run sessions timeline --providers ' Codex,,claude,codex'
expect_eq "timeline" '["sessions.list",["claude","codex"],3]' \
  "$(field '[.operation,.provider_filter,.total_count]')"
run sessions list --providers codex
expect_eq "codex only" '[1,["codex"],["cx-aaaa"]]' "$(field '[.total_count,.providers,[.sessions[].id]]')"
expect_error invalid_provider "--providers must contain codex, claude, grok, opencode, or antigravity" \
  sessions list --providers codex,gemini

# --- read ---
run sessions read cl-1
expect_eq "read status" 0 "$STATUS"
expect_eq "read operation" sessions.read "$(jq -r .operation "$OUT")"
expect_eq "first message" '[false,false,1,false]' \
  "$(field '.session.messages[0] | [has("model"), has("parent_id"), (.blocks | length), (.blocks[0] | has("payload"))]')"
expect_eq "second message" '["m-x","u1",[0,2]]' \
  "$(field '.session.messages[1] | [.model, .parent_id, [.blocks[].ordinal]]')"
expect_eq "tool call block" '["tool_call","shell","t1","{\"cmd\":\"ls\"}","shell"]' \
  "$(field '.session.messages[1].blocks[1] | [.kind, .name, .call_id, .text, .payload.name]')"
expect_eq "session head" '["claude","cl-1","/w/cl",2]' \
  "$(field '.session | [.provider, .id, .cwd, .message_count]')"
run sessions show cl-1
expect_eq "show" sessions.read "$(jq -r .operation "$OUT")"
expect_error ambiguous_session "Session ID 'cl' matches 2 sessions; use a longer ID or one of these session keys:
  claude:cl-2:$T/claude/proj/b.jsonl
  claude:cl-1:$T/claude/proj/a.jsonl" sessions read cl
run sessions read "claude:cl-1:$T/claude/proj/a.jsonl"
expect_eq "read by key" '["sessions.read","cl-1"]' "$(field '[.operation, .session.id]')"
expect_error session_not_found "No local session matches 'nope'" sessions read nope
expect_error usage "sessions read requires exactly one session ID" sessions read a b

# --- OpenCode sessions ---
run sessions read ses_a
expect_eq "OpenCode head" '["opencode","OpenCode A","/w/oc","2023-11-14T22:13:20Z"]' \
  "$(field '.session | [.provider, .title, .cwd, .started_at]')"
expect_eq "OpenCode tool message" '["p/m","msg_1",[["tool_call","{\"c\":\"ls\"}","bash","k1"],["tool_result","null","bash","k1"]]]' \
  "$(field '.session.messages[1] | [.model, .parent_id, [.blocks[] | [.kind, .text, .name, .call_id]]]')"
run sessions read ses_b
expect_eq "untitled OpenCode session" ses_b "$(jq -r .session.title "$OUT")"
run sessions lineage ses_b
expect_eq "OpenCode lineage" '["ses_a",{"parent_id":"ses_a"}]' \
  "$(field '[.lineage.parent_session_id, .lineage.metadata]')"

# --- help, unknown words, counts ---
run sessions
expect_eq "help status" 0 "$STATUS"
expect_eq "help keys" '["help","ok","protocol","remote"]' "$(field keys)"
expect_error unknown_sessions_command "Orvanel Sessions does not provide 'bogus'" sessions bogus
# Session order comes only from imported legacy metadata, of which this home has none.
run sessions order cl-1
expect_eq "order without imports" '[0,"sessions.order",0,[]]' "$(field '[('"$STATUS"'),.operation,.count,.records]')"
run sessions stats
expect_eq "stats" '["sessions.stats",5,9,{"claude":2,"codex":1,"opencode":2}]' \
  "$(field '[.operation,.sessions,.messages,.providers]')"
# A grown transcript stays unread by providers and is read by the next indexing command.
printf '%s\n' '{"type":"user","sessionId":"cl-2","uuid":"u3","timestamp":"2026-01-03T10:00:00Z","message":{"role":"user","content":"later"}}' \
  >>"$T/claude/proj/b.jsonl"
run sessions providers
expect_eq "providers" \
  '["sessions.providers",[["codex",true,1],["claude",true,2],["grok",false,0],["opencode",true,2],["antigravity",false,0]]]' \
  "$(field '[.operation, [.providers[] | [.name, .available, .indexed_sessions]]]')"
expect_eq "providers roots" "$T/codex|$T/oc/opencode.db" "$(jq -r '[.providers[0].root, .providers[3].root] | join("|")' "$OUT")"
expect_eq "providers did not index" 1 "$(q "select message_count from sessions where session_id='cl-2'")"
run sessions stats
expect_eq "stats indexed first" 10 "$(field .messages)"

# --- lineage ---
run sessions lineage cx-aaaa
expect_eq "lineage status" 0 "$STATUS"
expect_eq "codex lineage" \
  '["sessions.lineage","cx-aaaa","codex","cx-0",12,{"forked_from_id":"cx-0","forked_from_ordinal_exclusive":"12"},3]' \
  "$(field '[.operation, .lineage.session_id, .lineage.provider, .lineage.parent_session_id, .lineage.fork_point_ordinal, .lineage.metadata, (.lineage.messages | length)]')"
run sessions lineage cl-1
expect_eq "claude lineage" '["",false,{}]' \
  "$(field '[.lineage.parent_session_id, (.lineage | has("fork_point_ordinal")), .lineage.metadata]')"
expect_eq "claude message chain" '[{"id":"u1","ordinal":0},{"id":"a1","ordinal":1,"parent_id":"u1"}]' \
  "$(field .lineage.messages)"

# --- a transcript that cannot be indexed does not stop the reading commands ---
export ORVANEL_TRANSCRIPT_WINDOW_BYTES=1000
write_oversized "$T/claude/proj/big.jsonl"
run memory search resume
expect_eq "search past a failing transcript" '[0,1]' "[$STATUS,$(field .count)]"
run memory index
expect_eq "index lists the failure" '[1,true]' \
  "$(field '[.failed_files, (.failures[0].reason | contains("transcript_window_no_progress"))]')"
run sessions list
expect_eq "list past a failing transcript" '[0,5]' "[$STATUS,$(field .total_count)]"

fresh
export ORVANEL_TRANSCRIPT_WINDOW_BYTES=1000
mkdir -p "$T/claude/proj"
write_oversized "$T/claude/proj/big.jsonl"
refused="One or more native transcript sources could not be refreshed: claude $T/claude/proj/big.jsonl (transcript_window_no_progress: Transcript indexing could not find a complete record inside its bounded window)"
expect_error index_refresh_failed "$refused" memory search x
expect_error index_refresh_failed "$refused" sessions list

# --- a refused subcommand on a fresh home creates no store ---
fresh
expect_error unknown_sessions_command "Orvanel Sessions does not provide 'bogus'" sessions bogus
[ ! -e "$T/k" ] || fail "sessions bogus created the knowledge home"
run sessions help
expect_eq "sessions help status" 0 "$STATUS"
[ ! -e "$T/k" ] || fail "sessions help created the knowledge home"

finish "knowledge search and sessions"
