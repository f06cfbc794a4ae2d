#!/usr/bin/env bash
# Knowledge reads answered by a running local service: the same bytes and status as the
# command run in its own process, a refresh that looks only at what file notifications
# named, and the command's own run when no service answers.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
mkdir -m 700 "$T/run"
export XDG_RUNTIME_DIR=$T/run
S=$T/run/orvanel/orvanel.sock
python3 "$GEN" reading "$T"
python3 "$GEN" opencode "$T/oc/opencode.db" --variant acceptance --journal wal

# in_process WORDS...: the command run in its own process (no socket where it looks).
in_process() {
  set +e
  XDG_RUNTIME_DIR=$T/no-service "$E" "$@" >"$T/own.out" 2>"$T/own.err"
  OWN_STATUS=$?
  set -e
}

# same_answer WORDS...: the service's answer and the command's own, byte for byte.
same_answer() {
  run "$@"
  cp "$OUT" "$T/served.out"
  cp "$ERR" "$T/served.err"
  in_process "$@"
  expect_eq "status of $*" "$OWN_STATUS" "$STATUS"
  cmp -s "$T/served.out" "$T/own.out" || fail "standard output of $* differs"
  cmp -s "$T/served.err" "$T/own.err" || fail "standard error of $* differs"
}

in_process memory index
mkdir -m 700 "$T/no-service"
"$E" serve --socket "$S" 2>"$T/banner" &
started_pids+=($!)
for _ in $(seq 300); do [ -S "$S" ] && break; sleep 0.1; done
[ -S "$S" ] || fail "the service did not start"

# --- the same answers either way ---
cl1=$(sqlite3 "$DB" "select session_id from sessions where session_id='cl-1'")
for words in "memory search resume" "memory recall parser --limit 1" "sessions list" \
  "sessions search resume" "sessions read $cl1" "sessions stats" "sessions list --limit 0"; do
  # shellcheck disable=SC2086
  same_answer $words
done
same_answer memory search '   '
expect_eq "an error is still an error" 2 "$STATUS"

# --- an unchanged store: the service looks at no transcript ---
claude_file=$(q "select path from source_files where provider='claude' order by path limit 1")
size=$(q "select size from source_files where path='$claude_file'")
q "update source_files set size=size-1 where path='$claude_file'"
run memory search resume
expect_eq "search through the service" 0 "$STATUS"
expect_eq "an unchanged file is not looked at" $((size - 1)) \
  "$(q "select size from source_files where path='$claude_file'")"
in_process memory search resume
expect_eq "the command's own run looks at every file" "$size" \
  "$(q "select size from source_files where path='$claude_file'")"

# --- one transcript grew: the service brings it up to date ---
python3 - "$claude_file" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    first = json.loads(f.readline())
record = {"type": "user", "sessionId": first.get("sessionId", ""), "uuid": "grown-1",
          "message": {"role": "user", "content": "quokkaword"}}
with open(sys.argv[1], "a") as f:
    f.write(json.dumps(record) + "\n")
PY
run memory search quokkaword
expect_eq "the grown transcript is found" 1 "$(field .count)"
same_answer memory search quokkaword

# --- a commit to the OpenCode database: found through the service ---
sqlite3 "$T/oc/opencode.db" "update part set data=json_set(data,'$.text','wombatword') where rowid=(select min(rowid) from part where json_extract(data,'$.type')='text')"
run memory search wombatword
expect_eq "the committed text is found" 1 "$(field .count)"
same_answer memory search wombatword

# --- the store removed between two answers: the service answers from the new store ---
rm -f "$DB" "$DB-wal" "$DB-shm"
run memory search wombatword
expect_eq "the new store is indexed and searched" 1 "$(field .count)"
expect_eq "the new store is the one at the path" 1 "$(q "select count(*) from sessions where session_id='cl-1'")"
same_answer memory search wombatword

# --- no service answering: the command runs itself ---
kill "${started_pids[0]}"
wait "${started_pids[0]}" 2>/dev/null || true
for _ in $(seq 300); do [ -e "$S" ] || break; sleep 0.1; done
mkdir -p "$T/run/orvanel"
: >"$S"  # a stale file where the socket was
same_answer memory search resume
expect_eq "the command's own answer" 0 "$STATUS"

finish knowledge_service
