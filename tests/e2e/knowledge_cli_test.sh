#!/usr/bin/env bash
# Drives the built engine's knowledge commands (memory, sync) from outside: streams, exit
# statuses, the store it creates on disk and the refusals of unsafe store paths.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

# --- help ---
fresh
run memory
expect_eq "help status" 0 "$STATUS"
answers -r "$OUT" keys .protocol .remote '.help | utf8bytelength' '.help | split("\n") | length' \
  '.help | .[length - 1:]' '.help | split("\n")[0]' .help
expect_eq "help keys" '["help","ok","protocol","remote"]' "${ANSWER[0]}"
expect_eq "help protocol" orvanel.knowledge.v1 "${ANSWER[1]}"
expect_eq "help remote" false "${ANSWER[2]}"
expect_eq "help bytes" 2437 "${ANSWER[3]}"
expect_eq "help lines" 47 "${ANSWER[4]}"
expect_eq "help last byte" "." "${ANSWER[5]}"
expect_eq "help first line" "Orvanel Knowledge — source-owned local agent history" "${ANSWER[6]}"
# Every command line the help names is one the engine answers: its --help is the same help.
help_text=${ANSWER[7]}
help_answer=$(<"$OUT")
while read -ra line; do
  [ "${line[0]}" = orvanel ] || { fail "help line names another program: ${line[*]}"; continue; }
  words=()
  for word in "${line[@]:1}"; do
    [[ $word =~ ^[a-z][a-z-]*$ ]] || break
    words+=("$word")
  done
  run "${words[@]}" --help
  expect_eq "status of ${words[*]} --help" 0 "$STATUS"
  # An answer the same as the first, byte for byte, holds the same help; another is read by jq.
  if [ "$(<"$OUT")" = "$help_answer" ]; then answered=$help_text; else answered=$(jq -j .help "$OUT"); fi
  expect_eq "help of ${words[*]} --help" "$help_text" "$answered"
done < <(printf '%s\n' "$help_text" | sed -n 's/^  //p')
[ ! -e "$T/k" ] || fail "help created the knowledge home"

# --- doctor on a new store ---
fresh
run memory doctor
expect_eq "doctor status" 0 "$STATUS"
expect_eq "doctor stderr" "" "$(<"$ERR")"
answers -r "$OUT" 'keys | length' .store '[.operation, .healthy, .integrity, .database, .store_owner_only,
  .database_owner_only, .read_only_sources, .network_enabled, .automatic_daemon, .index_deadline_ms, .ok,
  .protocol, .source_owned, .local_only, .remote] | map(tostring) | join("|")' .forbidden_commands \
  'keys_unsorted | join(",")' 'keys | join(",")'
expect_eq "doctor key count" 17 "${ANSWER[0]}"
expect_eq "doctor store" "$T/k" "${ANSWER[1]}"
expect_eq "doctor fields" \
  "doctor|true|ok|$DB|true|true|true|false|false|30000|true|orvanel.knowledge.v1|true|true|false" "${ANSWER[2]}"
expect_eq "forbidden commands" '["remote","serve","daemon","login","mailbox","cloud","mcp"]' "${ANSWER[3]}"
doctor_keys=("${ANSWER[@]:4:2}")
expect_eq "store modes" "700 600" "$(stat -c %a "$T/k" "$DB" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "journal mode" wal "$(sqlite3 "$DB" 'pragma journal_mode')"

# The printed bytes: pretty form, sorted keys, escaped slashes, one final line feed.
expect_eq "final bytes" "7d0a" "$(tail -c 2 "$OUT" | od -An -tx1 | tr -d ' \n')"
grep -q '^  "automatic_daemon" : false,$' "$OUT" || fail "pretty form with two spaces and ' : '"
grep -q '^    "remote",$' "$OUT" || fail "nested arrays indented by two more spaces"
grep -qF "\"database\" : \"$(printf '%s' "$DB" | sed 's|/|\\/|g')\"" "$OUT" || fail "slashes written as \\/"
expect_eq "top-level keys sorted" "${doctor_keys[0]}" "${doctor_keys[1]}"
expect_eq "raw equals re-sorted" "$(jq -S . "$OUT" | sed 's/": /" : /; s|/|\\/|g')" "$(<"$OUT")"

# --- sync status ---
run sync status
expect_eq "sync status" 0 "$STATUS"
answers -r "$OUT" '[.operation, .transport, .network_enabled, .automatic_sync, .state.high_watermark,
  (.state.peers | tojson)] | map(tostring) | join("|")' .state.device_id
expect_eq "sync status fields" "sync.status|file_only|false|false|0|[]" "${ANSWER[0]}"
device=${ANSWER[1]}
[[ $device =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "device id $device"
expect_eq "stored device id" "$device" "$(sqlite3 "$DB" "select value from metadata where key='device_id'")"
run sync status
expect_eq "device id is stable" "$device" "$(jq -r .state.device_id "$OUT")"

# --- the stored format ---
expect_eq "index format" 9 "$(sqlite3 "$DB" "select value from metadata where key='index_format'")"
expect_eq "change log seeded" 1 "$(sqlite3 "$DB" "select value from metadata where key='sync_log_initialized'")"
expect_eq "change log empty" 0 "$(sqlite3 "$DB" "select count(*) from change_log")"
expect_eq "tables" \
  "blocks change_log collection_source_leaves collection_source_positions collection_source_rows imported_projects imported_session_metadata imported_session_order imported_work_diffs imported_work_records legacy_metadata_imports message_fts_rows messages messages_fts metadata provider_session_digests provider_sources session_lineage session_origins sessions source_files sync_cursors sync_import_commits" \
  "$(sqlite3 "$DB" "select name from sqlite_master where type='table' and name not like 'messages_fts_%' and name <> 'sqlite_sequence' order by name" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "indexes" \
  "change_log_session collection_source_rows_id collection_source_rows_owner imported_projects_path imported_session_metadata_identity imported_session_order_session imported_work_diffs_repo imported_work_diffs_session imported_work_project lineage_parent message_fts_rows_session sessions_placeholder_title sessions_public_id sessions_updated" \
  "$(sqlite3 "$DB" "select name from sqlite_master where type='index' and sql is not null order by name" | tr '\n' ' ' | sed 's/ $//')"
sqlite3 "$DB" "select sql from sqlite_master where name='messages_fts'" |
  grep -qF "tokenize='unicode61 remove_diacritics 2'" || fail "messages_fts tokenizer"

# --- configuration errors ---
fresh
(cd "$T" && ORVANEL_KNOWLEDGE_HOME=rel "$E" memory doctor >"$T/out" 2>"$T/err") && fail "relative home accepted" || true
answers -r "$T/err" .error.code .error.message keys
expect_eq "relative home code" invalid_store_path "${ANSWER[0]}"
expect_eq "relative home message" "ORVANEL_KNOWLEDGE_HOME must be absolute" "${ANSWER[1]}"
expect_eq "relative home keys" '["error","ok","protocol","remote"]' "${ANSWER[2]}"
expect_eq "relative home stdout" "" "$(<"$T/out")"
[ ! -e "$T/rel" ] || fail "a folder rel appeared"
ORVANEL_TRANSCRIPT_WINDOW_BYTES=0 ORVANEL_INDEX_DEADLINE_MS=700000 \
  expect_error invalid_transcript_window "ORVANEL_TRANSCRIPT_WINDOW_BYTES must be between 1 and 536870912" memory doctor
ORVANEL_INDEX_DEADLINE_MS=-5 \
  expect_error invalid_index_deadline "ORVANEL_INDEX_DEADLINE_MS must be between 0 and 600000" memory doctor
[ ! -e "$T/k" ] || fail "a configuration error created the knowledge home"

# --- command words ---
fresh
expect_error unknown_option "Unexpected argument 'now'" memory doctor now
expect_error unknown_command "Orvanel Knowledge does not provide 'Index'" memory Index
expect_error usage "sync requires keygen, export, import, or status" sync
expect_error usage "sync status takes no arguments" sync status x
expect_error unknown_sync_command "Orvanel Sync does not provide 'pull'" sync pull

# --- private store ---
fresh
mkdir -p "$T/real"
ln -s "$T/real" "$T/link"
ORVANEL_KNOWLEDGE_HOME=$T/link/k expect_error store_path_unsafe "" memory doctor
case "$ENVELOPE_MESSAGE" in
  "Knowledge store path component is unsafe: link (errno "*) ;;
  *) fail "link message: $ENVELOPE_MESSAGE" ;;
esac
[ ! -e "$T/real/k" ] || fail "the store was created through the link"

fresh
mkdir -m 0755 "$T/k"
expect_error store_permissions_unsafe "Knowledge store must be a private owner-owned directory, not a link: $T/k is open to its group or others (mode 0755): make it owner-only (chmod 700)" memory doctor
expect_eq "open home left alone" 755 "$(stat -c %a "$T/k")"

fresh
run memory doctor
chmod 644 "$DB"
run sync status
expect_eq "status after chmod" 0 "$STATUS"
expect_eq "database narrowed" 600 "$(stat -c %a "$DB")"

fresh
mkdir -m 0700 "$T/k"
: >"$T/target"
ln -s "$T/target" "$DB"
expect_error store_path_unsafe "" memory doctor
expect_eq "link target untouched" 0 "$(stat -c %s "$T/target")"

# --- special files where store files belong ---
fresh
mkdir -m 0700 "$T/k"
mkfifo "$DB"
set +e
timeout 10 "$E" memory doctor >"$T/out" 2>"$T/err"
STATUS=$?
set -e
expect_eq "fifo status (124 would mean a hang)" 2 "$STATUS"
expect_eq "fifo code" store_file_unsafe "$(jq -r .error.code "$T/err")"

fresh
run memory doctor
printf victim >"$T/victim"
ln -s "$T/victim" "$DB-wal"
expect_error store_file_unsafe "Could not secure the knowledge database files: $DB-wal is a link: put the file itself in its place" sync status
expect_eq "wal link target" victim "$(<"$T/victim")"

# --- migrations through any command ---
fresh
run memory doctor
sqlite3 "$DB" "update metadata set value='10' where key='index_format'"
expect_error database_format_unsupported "Knowledge index format 10 cannot be migrated safely" sync status
expect_eq "format 10 kept" 10 "$(sqlite3 "$DB" "select value from metadata where key='index_format'")"

fresh
run memory doctor
sqlite3 "$DB" "update metadata set value='3' where key='index_format';
  insert into sessions(session_key, provider, session_id, path, cwd, started_at, updated_at, title, message_count)
    values('k3', 'codex', 's3', '/x', '/', 't', 't', 'text foo', 1);
  insert into messages(session_key, ordinal, timestamp, role, text) values('k3', 0, 't', 'user', 'hello');"
run sync status
expect_eq "format 3 upgrade status" 0 "$STATUS"
expect_eq "format 3 message id" "k3:0" "$(sqlite3 "$DB" "select message_id from messages where session_key='k3'")"
expect_eq "format 3 blocks" "text|hello" "$(sqlite3 "$DB" "select kind, text from blocks where session_key='k3'")"
expect_eq "format 3 title" hello "$(sqlite3 "$DB" "select title from sessions where session_key='k3'")"
expect_eq "format 3 now 9" 9 "$(sqlite3 "$DB" "select value from metadata where key='index_format'")"

finish "knowledge command line"
