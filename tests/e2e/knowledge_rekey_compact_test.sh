#!/usr/bin/env bash
# Drives the built engine through two store upkeep paths: a Codex transcript of an older
# parser whose metadata now declares another session id moves to its new key without being
# read again, and `memory compact` clears block JSON left by older index formats while the
# blocks that readers see stay as they were.
source "$(dirname "$0")/knowledge_e2e_lib.sh"
fresh

# --- fixtures ---
mkdir -p "$HOME"
CX=$T/codex/rollout-a.jsonl
python3 "$GEN" reading "$T"

run memory index
expect_eq "first index" "0|3|3" "$STATUS|$(field .changed_files)|$(field .sessions)"
OLD="codex:cx-aaaa:$CX"
NEW="codex:cx-bbbb:$CX"
expect_eq "indexed under the first id" "$OLD|3" \
  "$(q "select session_key,message_count from sessions where provider='codex'")"

# --- re-keying: an older parser's row, a transcript that now declares another id ---
q "update source_files set parser_version=4 where provider='codex'"
cp -p "$CX" "$T/reference"
sed -i '1s/cx-aaaa/cx-bbbb/' "$CX"
touch -r "$T/reference" "$CX"
expect_eq "same size" "$(stat -c %s "$T/reference")" "$(stat -c %s "$CX")"
MESSAGES_BEFORE=$(q "select ordinal,message_id,role,text from messages where session_key='$OLD' order by ordinal")
BLOCKS_BEFORE=$(q "select message_ordinal,block_ordinal,kind,text,name,call_id,payload_json from blocks where session_key='$OLD' order by 1,2")

run memory index
expect_eq "rekey index status" 0 "$STATUS"
expect_eq "rekey counts the file unchanged" "0|3|0" \
  "$(field .changed_files)|$(field .unchanged_files)|$(field .failed_files)"
expect_eq "session under the new key" "$NEW|cx-bbbb|3|/w/cx" \
  "$(q "select session_key,session_id,message_count,cwd from sessions where provider='codex'")"
expect_eq "same messages" "$MESSAGES_BEFORE" \
  "$(q "select ordinal,message_id,role,text from messages where session_key='$NEW' order by ordinal")"
expect_eq "same blocks" "$BLOCKS_BEFORE" \
  "$(q "select message_ordinal,block_ordinal,kind,text,name,call_id,payload_json from blocks where session_key='$NEW' order by 1,2")"
expect_eq "lineage" 'cx-0|12|{"forked_from_id":"cx-0","forked_from_ordinal_exclusive":"12"}' \
  "$(q "select parent_session_id,fork_point_ordinal,metadata_json from session_lineage where session_key='$NEW'")"
expect_eq "file row" "$NEW|5" "$(q "select session_key,parser_version from source_files where path='$CX'")"
expect_eq "last two changes" "delete|$OLD|cx-aaaa
upsert|$NEW|cx-bbbb" \
  "$(q "select operation,session_key,session_id from (select * from change_log order by revision desc limit 2) order by revision")"
expect_eq "full text finds it under the new key" "$NEW" \
  "$(q "select session_key from messages_fts where messages_fts match 'parser'")"
expect_eq "nothing left under the old key" "0" \
  "$(q "select (select count(*) from sessions where session_key='$OLD')+(select count(*) from messages where session_key='$OLD')+(select count(*) from message_fts_rows where session_key='$OLD')")"

run memory index
expect_eq "settled" "0|3|0" "$(field .changed_files)|$(field .unchanged_files)|$(field .failed_files)"

# --- compaction ---
BLOCKS=$(q "select session_key,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json from blocks order by 1,2,3")
run memory compact
expect_eq "compact status" 0 "$STATUS"
expect_eq "compact operation" '"compact"' "$(field .operation)"
expect_eq "compact result keys" '["freelist_pages","messages_compacted","normalized_blocks_preserved","sessions_compacted"]' \
  "$(field '.result | keys')"
expect_eq "nothing to compact" "0|0|$(q "select sum(block_count) from sessions")" \
  "$(field .result.sessions_compacted)|$(field .result.messages_compacted)|$(field .result.normalized_blocks_preserved)"
expect_eq "freelist pages" "$(q "pragma freelist_count")" "$(field .result.freelist_pages)"

q "update messages set blocks_json='' where session_key like 'claude:%'"
REVISION=$(q "select max(revision) from change_log")
run memory compact
expect_eq "legacy compact status" 0 "$STATUS"
expect_eq "legacy compacted" "2|3" "$(field .result.sessions_compacted)|$(field .result.messages_compacted)"
expect_eq "only empty lists remain" "0" "$(q "select count(*) from messages where blocks_json<>'[]'")"
expect_eq "blocks unchanged" "$BLOCKS" \
  "$(q "select session_key,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json from blocks order by 1,2,3")"
expect_eq "no change-log rows" "$REVISION" "$(q "select max(revision) from change_log")"

run memory compact
expect_eq "second compact" "0|0|0" "$STATUS|$(field .result.sessions_compacted)|$(field .result.messages_compacted)"

run memory compact now
expect_eq "compact with a word" 2 "$STATUS"
expect_eq "compact with a word error" '["unknown_option","Unexpected argument '"'now'"'"]' \
  "$(jq -c '[.error.code,.error.message]' "$ERR")"

finish "knowledge re-keying and compaction"
