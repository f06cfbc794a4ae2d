#!/usr/bin/env bash
# Drives the built engine's legacy imports: import-legacy-metadata over the five legacy
# sources built with sqlite3 and python3, import-archive into the memory log, the commands
# that show what was imported, the refusals of bad paths and shapes, a live WAL source held
# open by a writer, and a rollback journal that shows an unfinished write.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
S=$T/src
mkdir -p "$S" "$T/so/a"
staged() { find "$T/k/tmp" -maxdepth 1 -name 'orvanel-archive.*' 2>/dev/null | wc -l | tr -d ' '; }

WORK_ROW="(1,'summary','T','/p','c','codex','body',0,'2025-01-01T00:00:00Z','2025-01-02T00:00:00Z','x')"
sqlite3 "$S/w.db" "CREATE TABLE summary_entries(id INTEGER, entry_type TEXT, title TEXT, source_path TEXT,
  category TEXT, provider TEXT, content TEXT, used_fallback INTEGER, created_at TEXT, updated_at TEXT, ts TEXT);
  INSERT INTO summary_entries VALUES $WORK_ROW;"
sqlite3 "$S/wu.db" "CREATE TABLE summary_entries(ID INTEGER, Entry_Type TEXT, TITLE TEXT, Source_Path TEXT,
  CATEGORY TEXT, PROVIDER TEXT, CONTENT TEXT, USED_FALLBACK INTEGER, CREATED_AT TEXT, UPDATED_AT TEXT, TS TEXT);
  INSERT INTO summary_entries VALUES $WORK_ROW;"
sqlite3 "$S/sm.db" "CREATE TABLE titles(provider TEXT, native_id TEXT, title TEXT, updated_at TEXT);
  CREATE TABLE tags(provider TEXT, native_id TEXT, tag TEXT, created_at TEXT);
  CREATE TABLE lineage(provider TEXT, native_id TEXT, parent_provider TEXT, parent_native_id TEXT, reason TEXT, created_at TEXT);
  CREATE TABLE pending_forks(id INTEGER, parent_provider TEXT, parent_native_id TEXT, intended_name TEXT,
    intended_reason TEXT, note TEXT, created_at TEXT, resolved_child_provider TEXT, resolved_child_native_id TEXT, resolved_at TEXT);
  INSERT INTO titles VALUES ('codex','s1','Title one','2025-01-04');
  INSERT INTO tags VALUES ('codex','s1','red','2025-01-01');
  INSERT INTO lineage VALUES ('codex','s1','claude','p0','fork','2025-01-02');
  INSERT INTO pending_forks VALUES (1,'codex','s1','child','try','n','2025-01-03',NULL,NULL,NULL);"
sqlite3 "$S/pr.db" "CREATE TABLE projects(id TEXT, name TEXT, description TEXT, created_at TEXT, last_active TEXT,
    is_active INTEGER, metadata TEXT, status TEXT, archived_at TEXT);
  CREATE TABLE folders(project_id TEXT, folder_path TEXT, folder_type TEXT, added_at TEXT);
  INSERT INTO projects VALUES ('p1','One','d','2025-01-01','2025-03-01',1,'{\"k\":1}','active',NULL);
  INSERT INTO folders VALUES ('p1','/w/one','main','2025-01-01'), ('p1','/w/two','extra','2025-01-02');"
sqlite3 "$S/d.db" "CREATE TABLE file_diffs(id INTEGER, ts TEXT, abs_path TEXT, rel_path TEXT, git_repo_path TEXT,
    head_hash TEXT, diff_content TEXT, additions INTEGER, deletions INTEGER, file_size INTEGER, created_at TEXT,
    committed_hash TEXT, parent_hash TEXT, change_type TEXT, ai_session_id TEXT, agent_name TEXT);
  INSERT INTO file_diffs VALUES (7,NULL,'/r/a.txt','a.txt','/r','h','rate 50 percent',1,0,10,'2025-02-01',NULL,NULL,'M','s1','agent');"
sqlite3 "$S/a.db" "CREATE TABLE documents(path TEXT, name TEXT, content TEXT, created_at TEXT, updated_at TEXT);
  INSERT INTO documents VALUES ('/notes/plan.md','','Plan body','2025-01-01',''),
    ('/notes/b.md','b','B body','2025-01-02','2025-01-03'), ('/notes/b.md','b','B body','2025-01-02','2025-01-03');"
FINISH='{"schema":1,"session":"s1","finished_at":"2025-01-01","gauge_rung":"r","promise":[],"sequence_phase":null,"unmet_represented":0}'
printf '%s' "$FINISH" >"$T/so/a/finish.json"

# --- command words ---
expect_error usage "import-legacy-metadata requires at least one explicit source path" memory import-legacy-metadata
expect_error usage "import-legacy-metadata accepts only explicit named paths" memory import-legacy-metadata x
expect_error duplicate_option "Option '--work-sqlite' was supplied more than once" \
  memory import-legacy-metadata --work-sqlite /a --work-sqlite /b
expect_error usage "import-archive requires --sqlite ABSOLUTE_PATH" memory import-archive
expect_error usage "import-archive requires --sqlite ABSOLUTE_PATH" memory import-archive x --sqlite /a
expect_error usage "projects accepts only [--path PATH] [--limit N]" memory projects x
expect_error usage "work diffs accepts only --repo, --path, --session, --query, and --limit" memory work diffs x
expect_error usage "sessions metadata accepts optional ID [--limit N]" sessions metadata a b
expect_error usage "sessions order accepts optional ID [--limit N]" sessions order a b

# --- work summaries ---
run memory import-legacy-metadata --work-sqlite "$S/w.db"
expect_eq "work import status" 0 "$STATUS"
expect_eq "work import keys" 14 "$(field 'keys | length')"
expect_eq "work receipt" '["memory.import-legacy-metadata","orvanel.legacy-metadata-import.v1",false,1,0]' \
  "$(field '[.operation,.schema,.source_mutated,.imported,.existing]')"
expect_eq "work counts" '{"projects":0,"session_metadata":0,"session_order":0,"work_diffs":0,"work_records":1}' \
  "$(field .counts)"
expect_eq "excluded" '["derived_code_indexes","derived_git_indexes","remote_credentials","remote_presence","admin_state","daemon_state"]' \
  "$(field .excluded)"
expect_eq "work source" '[1,"work_summaries",1]' "$(field '[(.sources|length), .sources[0].kind, .sources[0].records]')"
PAYLOAD='{"category":"c","content":"body","created_at":"2025-01-01T00:00:00Z","entry_type":"summary","id":1,"provider":"codex","source_path":"\/p","title":"T","ts":"x","updated_at":"2025-01-02T00:00:00Z","used_fallback":0}'
HASH=$(printf 'work\0%s' "$PAYLOAD" | sha256sum | cut -d' ' -f1)
AGG=$(printf '%s' "$HASH" | sha256sum | cut -d' ' -f1)
expect_eq "records digests" "[\"$AGG\",\"$AGG\"]" "$(field '[.records_sha256, .sources[0].records_sha256]')"
WDIGEST=$(jq -r '.sources[0].source_sha256' "$OUT")
run memory work list
expect_eq "work list shows the record" "[1,\"legacy-work-$HASH\",\"complete\",\"/p\"]" \
  "$(field '[.imported_count, .imported_records[0].id, .imported_records[0].status, .imported_records[0].project]')"
BEFORE=$(sha256sum "$S/w.db")
run memory import-legacy-metadata --work-sqlite "$S/w.db"
expect_eq "second import" '[0,1]' "$(field '[.imported,.existing]')"
expect_eq "source untouched" "$BEFORE" "$(sha256sum "$S/w.db")"
expect_eq "no staging left" 0 "$(staged)"
run memory import-legacy-metadata --work-sqlite "$S/wu.db"
expect_eq "capitalised columns give the same record" '[0,1]' "$(field '[.imported,.existing]')"
expect_eq "one bookkeeping row" 1 "$(q "select record_count from legacy_metadata_imports where source_digest='$WDIGEST'")"

# --- schema refusals ---
cp "$S/w.db" "$S/wt.db"; sqlite3 "$S/wt.db" "UPDATE summary_entries SET entry_type='other'"
expect_error unsupported_legacy_schema "work summary entry_type is unsupported" \
  memory import-legacy-metadata --work-sqlite "$S/wt.db"
cp "$S/w.db" "$S/wx.db"; sqlite3 "$S/wx.db" "ALTER TABLE summary_entries ADD COLUMN extra TEXT"
expect_error unsupported_legacy_schema "summary_entries does not match the supported legacy schema" \
  memory import-legacy-metadata --work-sqlite "$S/wx.db"
expect_eq "refusals store nothing" 1 "$(q 'select count(*) from imported_work_records')"

# --- path refusals ---
expect_error invalid_archive_path "archive SQLite path must be absolute" memory import-legacy-metadata --work-sqlite rel.db
ln -s "$S/w.db" "$S/link.db"
expect_error invalid_archive_file "archive SQLite inputs must be regular files" memory import-legacy-metadata --work-sqlite "$S/link.db"
expect_error archive_not_found "archive SQLite database does not exist" memory import-legacy-metadata --work-sqlite "$S/none.db"
ln -s "$S" "$T/srclink"
expect_error invalid_archive_file "archive parent directory is unsafe" memory import-legacy-metadata --work-sqlite "$T/srclink/w.db"
cp "$S/w.db" "$S/w4.db"; mkfifo "$S/w4.db-wal"
set +e
timeout 5 "$E" memory import-legacy-metadata --work-sqlite "$S/w4.db" >"$T/out" 2>"$T/err"
STATUS=$?
set -e
expect_eq "a FIFO companion is refused at once" "2 invalid_archive_file archive SQLite inputs must be regular files" \
  "$STATUS $(jq -r '.error.code + " " + .error.message' "$T/err")"

# --- a live WAL source ---
python3 - "$S/w2.db" "$T/writer.ready" <<'PY' &
import sqlite3, sys, time, pathlib
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("PRAGMA journal_mode=WAL"); c.execute("PRAGMA wal_autocheckpoint=0")
c.execute("CREATE TABLE summary_entries(id INTEGER, entry_type TEXT, title TEXT, source_path TEXT, category TEXT, provider TEXT, content TEXT, used_fallback INTEGER, created_at TEXT, updated_at TEXT, ts TEXT)")
c.execute("INSERT INTO summary_entries VALUES (2,'template','W','/q','c','codex','live',0,'a','b','')")
pathlib.Path(sys.argv[2]).write_text("ready")
while True: time.sleep(1)
PY
WRITER=$!
started_pids+=("$WRITER")
poll_until 20 test -e "$T/writer.ready" || true
run memory import-legacy-metadata --work-sqlite "$S/w2.db"
expect_eq "live WAL status" 0 "$STATUS"
expect_eq "live WAL imported" 1 "$(field .imported)"
expect_eq "wal exists" yes "$([ -e "$S/w2.db-wal" ] && echo yes || echo no)"
kill "$WRITER"; wait "$WRITER" 2>/dev/null || true
expect_eq "no staging after the live import" 0 "$(staged)"

# --- rollback journal ---
cp "$S/w.db" "$S/w3.db"
{ printf '\xd9\xd5\x05\xf9\x20\xa1\x63\xd7'; head -c 504 /dev/zero; } >"$S/w3.db-journal"
expect_error archive_changed "archive SQLite rollback journal is active" memory import-legacy-metadata --work-sqlite "$S/w3.db"
head -c 512 /dev/zero >"$S/w3.db-journal"
run memory import-legacy-metadata --work-sqlite "$S/w3.db"
expect_eq "zeroed journal status" 0 "$STATUS"
expect_eq "zeroed journal existing" 1 "$(field .existing)"
: >"$S/w3.db-journal"
run memory import-legacy-metadata --work-sqlite "$S/w3.db"
expect_eq "empty journal existing" 1 "$(field .existing)"

# --- session order ---
run memory import-legacy-metadata --session-order-root "$T/so"
expect_eq "session order import" '[1,"session_order"]' "$(field '[.counts.session_order, .sources[0].kind]')"
run sessions order s1
expect_eq "sessions order" "[\"sessions.order\",1,\"finish\",\"2025-01-01\",$(printf '%s' "$FINISH" | jq -S -c .)]" \
  "$(field '[.operation,.count,.records[0].kind,.records[0].recorded_at,.records[0].record]' | jq -S -c .)"
ln -s finish.json "$T/so/a/notes.json"
expect_error invalid_legacy_file "session-order contains a link or special file" memory import-legacy-metadata --session-order-root "$T/so"
rm "$T/so/a/notes.json"
mkdir -p "$T/so2/a" "$T/so3/a"
printf '%s' "${FINISH%\}},\"extra\":1}" >"$T/so2/a/finish.json"
expect_error unsupported_legacy_schema "finish.json does not match schema 1" memory import-legacy-metadata --session-order-root "$T/so2"
printf '%s' "${FINISH/\"schema\":1/\"schema\":1.5}" >"$T/so3/a/finish.json"
run memory import-legacy-metadata --session-order-root "$T/so3"
expect_eq "schema 1.5 accepted" 0 "$STATUS"

# --- session metadata ---
run memory import-legacy-metadata --session-metadata-sqlite "$S/sm.db"
expect_eq "session metadata import" 4 "$(field .counts.session_metadata)"
run sessions metadata s1
expect_eq "session metadata kinds" '[4,["tag","lineage","pending_fork","title"]]' "$(field '[.count,[.records[].kind]]')"
expect_eq "pending fork annotations" '[true,null,true]' \
  "$(field '[(.records[2].annotations.unmatched_preserved), .records[2].annotations.resolved_child_native_id, .records[1].annotations.parent_reference_preserved]')"
cp "$S/sm.db" "$S/smx.db"; sqlite3 "$S/smx.db" "ALTER TABLE titles ADD COLUMN extra TEXT"
expect_error unsupported_legacy_schema "titles does not match the supported legacy schema" \
  memory import-legacy-metadata --session-metadata-sqlite "$S/smx.db"

# --- projects and diffs ---
run memory import-legacy-metadata --project-sqlite "$S/pr.db" --work-diff-sqlite "$S/d.db"
expect_eq "projects and diffs" '[2,1]' "$(field '[.counts.projects,.counts.work_diffs]')"
run memory projects
expect_eq "projects" '["memory.projects",2,["p1","p1"],[{"k":1},{"k":1}]]' \
  "$(field '[.operation,.count,[.projects[].project_id],[.projects[].annotations.metadata]]')"
run memory projects --path /w/one
expect_eq "projects by path" 1 "$(field .count)"
run memory work diffs --query '50%'
expect_eq "diffs by query" '[1,"7","/r","2025-02-01"]' "$(field '[.count,.diffs[0].id,.diffs[0].repository,.diffs[0].recorded_at]')"
run memory work diffs --query zzz
expect_eq "no diff" 0 "$(field .count)"
cp "$S/pr.db" "$S/pr2.db"
sqlite3 "$S/pr2.db" "CREATE TABLE projects2 AS SELECT * FROM projects"
expect_error unsupported_legacy_schema "archive must contain exactly one table matching the supported project schema" \
  memory import-legacy-metadata --project-sqlite "$S/pr2.db"

# --- archive import ---
run memory import-archive --sqlite "$S/a.db"
expect_eq "archive status" 0 "$STATUS"
expect_eq "archive keys" 16 "$(field 'keys | length')"
expect_eq "archive receipt" "[\"memory.import-archive\",\"$S/a.db\",[\"documents\"],3,2,1,1,0,false,false]" \
  "$(field '[.operation,.path,.shapes,.rows_read,.imported,.duplicate_rows,.skipped,.existing_entries,.archive_mutated,.source_mutated]')"
expect_eq "provenance" '[4,true]' \
  "$(field '[(.provenance_hashes | [.[] | select(test("^[0-9a-f]{64}$"))] | length), (.provenance_hashes.records_sha256 == .provenance_hashes.imported_records_sha256)]')"
DOC='{"content":"Plan body","created_at":"2025-01-01","name":"","path":"\/notes\/plan.md","shape":"documents","updated_at":"2025-01-01"}'
DOCID=archive-document-$(printf '%s' "$DOC" | sha256sum | cut -d' ' -f1)
run memory entries list
expect_eq "archive entry" '["plan.md","research","accepted"]' \
  "$(field "[.entries[] | select(.id == \"$DOCID\") | .title, .kind, .status]")"
run memory import-archive --sqlite "$S/a.db"
expect_eq "archive again" '[0,2,3]' "$(field '[.imported,.existing_entries,.skipped]')"
expect_error unsupported_archive_schema "archive must contain a documents or summary_entries table" \
  memory import-archive --sqlite "$S/pr.db"
expect_eq "no staging at the end" 0 "$(staged)"

finish knowledge_legacy_import
