#!/usr/bin/env bash
# An OpenCode database replaced by something that is no longer one, after its sessions were
# indexed: the reading commands answer that the refresh failed, never the old sessions as if
# current, both in their own process and through a running service. The replacements: random
# bytes written over it, an SQLite header over random pages renamed onto it, the file emptied,
# and its write-ahead log cut to nothing behind SQLite's back. And a database that cannot be
# read and was never indexed, alone or beside other sources: the reads refuse alike, naming
# it, however much the other sources hold.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

# A database whose every row lies in its write-ahead log, as a writer that never
# checkpointed and was killed leaves it: the main file holds no table.
logged_database() {
  python3 - "$1" <<'PY'
import json, os, sqlite3, sys
path = sys.argv[1]
os.makedirs(os.path.dirname(path), exist_ok=True)
db = sqlite3.connect(path)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA wal_autocheckpoint=0")
db.execute("CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT, "
           "title TEXT, time_created INTEGER, time_updated INTEGER)")
db.execute("CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT)")
db.execute("CREATE TABLE part (id TEXT, message_id TEXT, data TEXT)")
db.execute("INSERT INTO session VALUES('ses_a',NULL,'/w/oc','OpenCode A',1700000000000,1700000060000)")
db.execute("INSERT INTO message VALUES('msg_1','ses_a',1700000001000,?)", (json.dumps({"role": "user"}),))
db.execute("INSERT INTO part VALUES('prt_1','msg_1',?)",
           (json.dumps({"type": "text", "text": "List the files"}),))
db.commit()
os._exit(0)  # no close: the log is never checkpointed into the main file
PY
}

replace() {  # replace CASE: makes the database at $OC no longer one
  case $1 in
    random) head -c 65536 /dev/urandom >"$OC" ;;
    header)
      head -c 100 "$OC" >"$T/header.db"
      head -c 65436 /dev/urandom >>"$T/header.db"
      mv "$T/header.db" "$OC"
      ;;
    empty) : >"$OC" ;;
    log) truncate -s 0 "$OC-wal" ;;
  esac
}

refresh_error='One or more native transcript sources could not be refreshed'
# expect_refused WORDS...: the refresh fails, naming the OpenCode database at $OC and why.
expect_refused() {
  expect_error index_refresh_failed "" "$@"
  [[ $ENVELOPE_MESSAGE == "$refresh_error: opencode $OC ("*")" ]] ||
    fail "$*: the refusal does not name $OC: $ENVELOPE_MESSAGE"
}
for case in random header empty log; do
  fresh
  mkdir -p "$HOME" && mkdir -m 700 "$T/run"
  export XDG_RUNTIME_DIR=$T/run
  S=$T/run/orvanel/orvanel.sock
  OC=$T/oc/opencode.db
  python3 "$GEN" reading "$T"
  if [ "$case" = log ]; then
    logged_database "$OC"
    [ -s "$OC-wal" ] || fail "$case: the fixture left no log"
  else
    python3 "$GEN" opencode "$OC" --variant acceptance
  fi
  run sessions list --providers opencode
  expect_eq "$case: the OpenCode sessions before" '[0,true]' "[$STATUS,$(field '.total_count > 0')]"

  "$E" serve --socket "$S" 2>"$T/banner" &
  service=$!
  started_pids+=("$service")
  poll_until 60 test -S "$S" || true
  [ -S "$S" ] || fail "$case: the service did not start"
  run sessions list --providers opencode
  expect_eq "$case: the service answers before" '[0,true]' "[$STATUS,$(field '.total_count > 0')]"

  replace "$case"
  expect_refused sessions list --providers opencode
  expect_refused memory search files
  # Asked again, the service still does not take the old sessions for current ones.
  expect_refused sessions list
  kill -TERM "$service"
  wait "$service" 2>/dev/null || true

  # The command in its own process answers alike.
  [ ! -e "$S" ] || fail "$case: the service left its socket"
  expect_refused sessions list --providers opencode
  expect_refused memory search files
  run memory status
  expect_eq "$case: status calls the store stale" false "$(field .fresh)"
done

# --- a database that cannot be read and was never indexed ---
# Whatever the other sources hold, the reads refuse as they do when OpenCode is the only
# source, in their own process and through a service; status calls the store stale and the
# index run lists the database.
# case: the sources beside OpenCode ("" for none) and what lies at the database's path.
for case in "none random" "reading random" "reading folder" "none folder"; do
  read -r beside what <<<"$case"
  fresh
  mkdir -p "$HOME" && mkdir -m 700 "$T/run"
  export XDG_RUNTIME_DIR=$T/run
  S=$T/run/orvanel/orvanel.sock
  OC=$T/oc/opencode.db
  [ "$beside" = none ] || python3 "$GEN" "$beside" "$T"
  mkdir -p "$T/oc"
  if [ "$what" = folder ]; then mkdir "$OC"; else head -c 65536 /dev/urandom >"$OC"; fi
  expect_refused sessions list
  expect_refused memory search files
  run memory status
  expect_eq "$case: status calls the store stale" false "$(field .fresh)"
  run memory index
  expect_eq "$case: the index run lists the database" "[0,1,\"$OC\"]" \
    "[$STATUS,$(field '.failed_files'),$(field '.failures[0].path')]"

  "$E" serve --socket "$S" 2>"$T/banner" &
  service=$!
  started_pids+=("$service")
  poll_until 60 test -S "$S" || true
  [ -S "$S" ] || fail "$case: the service did not start"
  expect_refused sessions list
  expect_refused memory search files
  kill -TERM "$service"
  wait "$service" 2>/dev/null || true
done

finish "knowledge reads over an unreadable OpenCode database"
