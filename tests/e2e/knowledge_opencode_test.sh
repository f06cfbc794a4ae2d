#!/usr/bin/env bash
# Drives `memory index` of the built engine over an OpenCode database written by the
# fixture generator in WAL mode and closed cleanly: what the store holds, that nothing is
# created beside the database, the unchanged second run, failures (an incomplete message,
# a linked database path), a deleted database, a writer committing during the runs, and a
# commit found beside a log another program's open left empty.
source "$(dirname "$0")/knowledge_e2e_lib.sh"
fresh
OC=$T/oc/opencode.db

# --- the transcripts of the mixed corpus, and the OpenCode database ---
mkdir -p "$HOME"
python3 "$GEN" reading "$T"
python3 "$GEN" opencode "$OC" --variant acceptance --journal wal
expect_eq "fixture files" "opencode.db" "$(ls "$T/oc")"

# --- first index: the database is read, nothing is created beside it ---
run memory index
expect_eq "index status" 0 "$STATUS"
expect_eq "index summary" '[{"antigravity":0,"claude":2,"codex":1,"grok":0,"opencode":1},4,0,5,9]' \
  "$(field '[.discovered_files,.changed_files,.failed_files,.sessions,.messages]')"
expect_eq "oc folder after index" "opencode.db" "$(ls "$T/oc")"

A="opencode:ses_a:$OC"
B="opencode:ses_b:$OC"
expect_eq "ses_a" "opencode|ses_a|OpenCode A|/w/oc|2023-11-14T22:13:20Z|$OC|2" \
  "$(q "select provider,session_id,title,cwd,started_at,path,message_count from sessions where session_key='$A'")"
expect_eq "ses_a second message" "msg_2|assistant|p/m|msg_1" \
  "$(q "select message_id,role,model,parent_message_id from messages where session_key='$A' and ordinal=1")"
expect_eq "ses_a tool blocks" '0|tool_call|{"c":"ls"}|bash|k1
1|tool_result|null|bash|k1' \
  "$(q "select block_ordinal,kind,text,name,call_id from blocks where session_key='$A' and message_ordinal=1 order by block_ordinal")"
expect_eq "ses_a first message" "msg_1|user||0|text|List the files" \
  "$(q "select m.message_id,m.role,m.parent_message_id,b.block_ordinal,b.kind,b.text from messages m join blocks b on b.session_key=m.session_key and b.message_ordinal=m.ordinal where m.session_key='$A' and m.ordinal=0")"
expect_eq "ses_a lineage" "|{}" \
  "$(q "select parent_session_id,metadata_json from session_lineage where session_key='$A'")"
expect_eq "ses_b" "ses_b|1" "$(q "select title,message_count from sessions where session_key='$B'")"
expect_eq "ses_b lineage" 'ses_a||{"parent_id":"ses_a"}' \
  "$(q "select parent_session_id,fork_point_ordinal,metadata_json from session_lineage where session_key='$B'")"
expect_eq "provider source" "opencode|5|64" \
  "$(q "select provider,parser_version,length(fingerprint) from provider_sources where path='$OC'")"

# --- second index: unchanged, not re-read ---
run memory index
expect_eq "second index" '[0,4,1,0]' \
  "$(field '[.changed_files,.unchanged_files,.discovered_files.opencode,.failed_files]')"
run memory status
expect_eq "status fresh" '[true,0]' "$(field '[.fresh,.stale_files]')"
expect_eq "oc folder after status" "opencode.db" "$(ls "$T/oc")"

# --- a message without parts (an aborted turn) is passed over and counted ---
sqlite3 "$OC" "insert into message values('msg_9','ses_b',1700000102000,'{\"role\":\"user\"}')"
run memory index
expect_eq "aborted turn" '[1,0,1]' "$(field '[.changed_files,.failed_files,.skipped_records]')"
expect_eq "aborted turn keeps sessions" 2 "$(q "select count(*) from sessions where provider='opencode'")"

# --- a message that is not JSON fails the read; the stored sessions stay ---
sqlite3 "$OC" "insert into message values('msg_10','ses_b',1700000103000,'{broken')"
run memory index
expect_eq "partial index status" 0 "$STATUS"
expect_eq "partial failure" "[1,\"opencode\",\"$OC\",true]" \
  "$(field '[.failed_files, .failures[0].provider, .failures[0].path, (.failures[0].reason | contains("opencode_partial_parse"))]')"
expect_eq "partial keeps sessions" 2 "$(q "select count(*) from sessions where provider='opencode'")"
run memory status
expect_eq "partial status" '[0,false]' "$(jq -c '[.removed_source_files,.fresh]' "$OUT")"

# --- a database path that is a link is refused ---
ln -s opencode.db "$T/oc/link.db"
ORVANEL_OPENCODE_DATABASE=$T/oc/link.db run memory index
expect_eq "link index status" 0 "$STATUS"
expect_eq "link failure" "[1,\"$T/oc/link.db\",true]" \
  "$(field '[.failed_files, .failures[0].path, (.failures[0].reason | contains("opencode_open_failed"))]')"
rm "$T/oc/link.db"

# --- a deleted database removes its collection ---
rm "$OC"
run memory index
expect_eq "deleted index" '[2,0,0]' "$(field '[.removed_files,.discovered_files.opencode,.failed_files]')"
expect_eq "deleted change log" "delete|$B
delete|$A" "$(q "select operation,session_key from change_log order by revision desc limit 2")"
expect_eq "deleted source row" 0 "$(q "select count(*) from provider_sources")"

# Starts the writer loop and waits (bounded) for its first commit.
start_writer() {  # start_writer INTERVAL
  python3 "$GEN" opencode-writer "$OC" --interval "$1" &
  WRITER=$!
  started_pids+=("$WRITER")
  poll_until 60 writer_committed || true
}
writer_committed() {
  [ "$(sqlite3 "$OC" "select count(*) from session where id like 'ses_writer%'" 2>/dev/null || echo 0)" -gt 0 ]
}
stop_writer() {
  kill -TERM "$WRITER"
  wait "$WRITER" || true
  WRITER=
}

# --- OpenCode running but idle: its connection keeps the log and index in place ---
python3 "$GEN" opencode "$OC" --variant acceptance --journal wal
start_writer 600
expect_eq "idle writer files" "opencode.db opencode.db-shm opencode.db-wal" "$(ls "$T/oc" | xargs)"
run memory index
expect_eq "idle writer index" '[1,0,1]' "$(field '[.changed_files,.failed_files,.discovered_files.opencode]')"
expect_eq "idle writer sessions" 3 "$(q "select count(*) from sessions where provider='opencode'")"
run memory index
expect_eq "idle writer unchanged" '[0,1]' "$(field '[.changed_files,.unchanged_files - 3]')"
stop_writer

# --- a writer committing while the index runs ---
python3 "$GEN" opencode "$OC" --variant acceptance --journal wal
start_writer 0.25
for round in 1 2 3; do
  run memory index
  expect_eq "writer round $round status" 0 "$STATUS"
  reason=$(field '[.failures[].reason] | join(",")')
  case "$reason" in
    '""' | '"opencode_snapshot_changed:'*) ;;
    *) fail "writer round $round: unexpected failure $reason" ;;
  esac
  # Whatever was accepted is one consistent state: every written session is whole.
  expect_eq "writer round $round whole sessions" 0 \
    "$(q "select count(*) from sessions where session_id like 'ses_writer%' and message_count != 1")"
done
stop_writer
expect_eq "writer closed" "opencode.db" "$(ls "$T/oc")"
run memory index
expect_eq "after writer" '[1,0]' "$(field '[.changed_files,.failed_files]')"
expect_eq "after writer sessions" "$(sqlite3 "$OC" "select count(*) from session")" \
  "$(q "select count(*) from sessions where provider='opencode'")"
expect_eq "oc folder at the end" "opencode.db" "$(ls "$T/oc")"

# --- a commit checkpointed into the main file, beside a log left empty ---
# The writer's close folds the log back into the main file; a reader that opens the
# database afterwards leaves an empty log and no index. The refresh's own connection then
# makes the index while it reads: the read is made again, never passed over with the
# store's older answer.
sqlite3 "$OC" "update part set data=json_set(data,'$.text','lyrebirdword') where rowid=(select min(rowid) from part where json_extract(data,'$.type')='text')" >/dev/null
expect_eq "the writer folded the log back" "opencode.db" "$(ls "$T/oc")"
: >"$OC-wal"
run memory search lyrebirdword
expect_eq "a commit beside an empty log: status" 0 "$STATUS"
expect_eq "a commit beside an empty log is found" 1 "$(field .count)"

finish "knowledge OpenCode source"
