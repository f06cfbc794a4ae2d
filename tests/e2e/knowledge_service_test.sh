#!/usr/bin/env bash
# Knowledge reads answered by a running local service: the same bytes and status as the
# command run in its own process, a refresh that looks only at what file notifications
# named, the command's own run when no service answers, and a read that runs long at the
# service holding up no other client's read.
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
poll_until 60 test -S "$S" || true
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

# --- commits and checkpoints while a reader holds the log: the same answers ---
# The reader keeps the log from restarting, so a checkpoint moves pages into the main file
# while the log goes on; the service reads again only what the log wrote since its last
# read, and answers as the command's own run, which reads everything. Each step waits for
# the reader: it first reads once, so that a writer's close leaves the log in place; after
# a commit it takes its snapshot, which then holds frames of the log for the checkpoint to
# stop at. A reader that began too early would leave the checkpoint nothing to move, one
# that began too late would let the log be folded back or restarted.
python3 - "$T/oc/opencode.db" "$T/reader" <<'PY' &
import os, sqlite3, sys, time
reader = sqlite3.connect(sys.argv[1], isolation_level=None)
reader.execute("SELECT count(*) FROM part").fetchall()
open(sys.argv[2] + ".open", "w").close()
while not os.path.exists(sys.argv[2] + ".begin"):
    time.sleep(0.01)
reader.execute("BEGIN")
reader.execute("SELECT count(*) FROM part").fetchall()
open(sys.argv[2] + ".holds", "w").close()
time.sleep(600)
PY
reader=$!
started_pids+=("$reader")
oc_commit() {  # oc_commit WORD [SQL]: a committed text becomes WORD, then SQL runs
  sqlite3 "$T/oc/opencode.db" "update part set data=json_set(data,'$.text','$1') where rowid=(select min(rowid) from part where json_extract(data,'$.type')='text'); ${2:-}" >/dev/null
}
# log_generation: the log's salts (which every restart changes), or "none" without a log.
log_generation() { od -An -tx4 -j16 -N8 "$T/oc/opencode.db-wal" 2>/dev/null | tr -d ' ' | grep . || echo none; }
poll_until 60 test -e "$T/reader.open" || fail "the reader never opened the database"
oc_commit bandicootword
: >"$T/reader.begin"
poll_until 60 test -e "$T/reader.holds" || fail "the reader never took its snapshot"
generation=$(log_generation)
main_file_before=$(stat -c %y "$T/oc/opencode.db")
sqlite3 "$T/oc/opencode.db" "PRAGMA wal_checkpoint(PASSIVE);" >/dev/null
[ "$(stat -c %y "$T/oc/opencode.db")" != "$main_file_before" ] ||
  fail "the checkpoint moved nothing into the main file"
run memory search bandicootword
expect_eq "the text committed before a checkpoint is found" 1 "$(field .count)"
same_answer memory search bandicootword
for word in potorooword bettongword; do
  oc_commit "$word"
  run memory search "$word"
  expect_eq "the text committed after a checkpoint is found" 1 "$(field .count)"
  same_answer memory search "$word"
done
expect_eq "the log went on through the checkpoint and the commits" "$generation" "$(log_generation)"
oc_commit wallabyword "PRAGMA wal_checkpoint(PASSIVE);"
same_answer memory search wallabyword
kill "$reader"
wait "$reader" 2>/dev/null || true
# (The text searched for below comes back.)
oc_commit wombatword "PRAGMA wal_checkpoint(TRUNCATE);"
run memory search wombatword
expect_eq "the text committed before the log was emptied is found" 1 "$(field .count)"
same_answer memory search wombatword

# --- the store removed between two answers: the service answers from the new store ---
rm -f "$DB" "$DB-wal" "$DB-shm"
run memory search wombatword
expect_eq "the new store is indexed and searched" 1 "$(field .count)"
expect_eq "the new store is the one at the path" 1 "$(q "select count(*) from sessions where session_id='cl-1'")"
same_answer memory search wombatword

# claude_transcript FILE SESSION WORD: a one-prompt Claude transcript holding WORD.
claude_transcript() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
record = {"type": "user", "sessionId": sys.argv[2], "uuid": sys.argv[2] + "-u1",
          "timestamp": "2026-01-02T03:04:05Z",
          "message": {"role": "user", "content": sys.argv[3]}}
with open(sys.argv[1], "w") as f:
    f.write(json.dumps(record) + "\n")
PY
}

# followed WHAT WORD SESSION: the service, asked after the tree changed, answers as the
# command does from the configured paths: the new transcript found, the old tree gone.
followed() {
  run memory search "$2"
  expect_eq "$1: the new text is found through the service" 1 "$(field .count)"
  same_answer memory search "$2"
  same_answer sessions list
  grep -q "\"$3\"" "$T/served.out" || fail "$1: the new session is not listed"
}

# --- the configured paths are followed, not the folders the watch first found ---
# A folder above the Claude root renamed, and a new root made at the configured path.
mkdir -p "$T/above"
cp -r "$T/claude" "$T/above/claude"
export ORVANEL_CLAUDE_PROJECTS_ROOT=$T/above/claude
same_answer sessions list
mv "$T/above" "$T/above-old"
claude_transcript "$T/above/claude/proj/new.jsonl" cl-moved numbatword
followed "a folder above the root renamed" numbatword cl-moved
# Nothing is looked at again once the watch follows the new tree: still the same answers.
claude_transcript "$T/above/claude/proj/newer.jsonl" cl-moved-2 bilbyword
followed "a transcript in the new tree" bilbyword cl-moved-2

# A root that is a link, pointed at another folder.
claude_transcript "$T/claude-a/proj/a.jsonl" cl-link-a dingoword
claude_transcript "$T/claude-b/proj/b.jsonl" cl-link-b dunnartword
ln -s "$T/claude-a" "$T/claude-link"
export ORVANEL_CLAUDE_PROJECTS_ROOT=$T/claude-link
same_answer memory search dingoword
ln -sfn "$T/claude-b" "$T/claude-link"
followed "a root link re-pointed" dunnartword cl-link-b
expect_eq "the old link target is no longer listed" "" "$(grep -o cl-link-a "$OUT" || true)"

# The OpenCode database replaced by another file under its name.
oc_text() {  # oc_text DATABASE WORD: a committed text of the database becomes WORD
  sqlite3 "$1" "update part set data=json_set(data,'$.text','$2') where rowid=(select min(rowid) from part where json_extract(data,'$.type')='text')"
}
python3 "$GEN" opencode "$T/oc-next/opencode.db" --variant acceptance
oc_text "$T/oc-next/opencode.db" echidnaword
rm -f "$T/oc/opencode.db-wal" "$T/oc/opencode.db-shm"
mv "$T/oc-next/opencode.db" "$T/oc/opencode.db"
run memory search echidnaword
expect_eq "a replaced database: the new text is found" 1 "$(field .count)"
same_answer memory search echidnaword
same_answer sessions list

# A folder above the OpenCode database's folder renamed, and a new database made at the
# configured path.
mkdir -p "$T/oc-above"
cp -r "$T/oc" "$T/oc-above/oc"
export ORVANEL_OPENCODE_DATABASE=$T/oc-above/oc/opencode.db
same_answer memory search echidnaword
python3 "$GEN" opencode "$T/oc-new/oc/opencode.db" --variant acceptance --journal wal
oc_text "$T/oc-new/oc/opencode.db" quollword
mv "$T/oc-above" "$T/oc-old"
mv "$T/oc-new" "$T/oc-above"
run memory search quollword
expect_eq "a database below a renamed folder: the new text is found" 1 "$(field .count)"
same_answer memory search quollword
same_answer memory search echidnaword
same_answer sessions list
export ORVANEL_CLAUDE_PROJECTS_ROOT=$T/claude ORVANEL_OPENCODE_DATABASE=$T/oc/opencode.db

# --- a read longer than other replies may be: computed once, its memory given back ---
python3 - "$T/claude/big/big.jsonl" <<'PY'
import json, os, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "w") as f:
    for i in range(100):
        text = ("record %d of a long session, " % i) * 3400
        f.write(json.dumps({"type": "user" if i % 2 == 0 else "assistant", "sessionId": "cl-big",
                            "uuid": "big-%d" % i, "timestamp": "2026-01-03T00:00:%02dZ" % (i % 60),
                            "message": {"role": "user" if i % 2 == 0 else "assistant",
                                        "content": text}}) + "\n")
PY
run memory search resume
expect_eq "the long session is indexed through the service" 0 "$STATUS"
service_pid=${started_pids[0]}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$service_pid/status"; }
rss_before=$(rss_kib)
size=$(q "select size from source_files where path='$claude_file'")
q "update source_files set size=size-1 where path='$claude_file'"
run sessions read cl-big
expect_eq "the long read through the service" 0 "$STATUS"
long_bytes=$(stat -c %s "$OUT")
[ "$long_bytes" -gt 12000000 ] || fail "the long read printed only $long_bytes bytes"
expect_eq "the long read ran once, in the service (no file looked at by a run of its own)" \
  $((size - 1)) "$(q "select size from source_files where path='$claude_file'")"
cp "$OUT" "$T/served.out"
cp "$ERR" "$T/served.err"
in_process sessions read cl-big
expect_eq "status of the long read" "$OWN_STATUS" "$STATUS"
cmp -s "$T/served.out" "$T/own.out" || fail "standard output of the long read differs"
cmp -s "$T/served.err" "$T/own.err" || fail "standard error of the long read differs"
# The memory the answer needed goes back once it is sent (a generous bound: the answer
# alone is larger than it).
bound=$((rss_before + 48 * 1024))
rss_within() { [ "$(rss_kib)" -le "$1" ]; }
poll_until 20 rss_within "$bound" || true
rss_after=$(rss_kib)
[ "$rss_after" -le "$bound" ] ||
  fail "the service kept its memory: ${rss_before} KiB before the long read, ${rss_after} KiB after"
echo "service memory: ${rss_before} KiB before the long read, ${rss_after} KiB after," \
  "peak $(awk '/^VmHWM:/ {print $2}' "/proc/$service_pid/status") KiB"

# --- no service answering: the command runs itself ---
kill "${started_pids[0]}"
wait "${started_pids[0]}" 2>/dev/null || true
poll_until 60 test ! -e "$S" || true
mkdir -p "$T/run/orvanel"
: >"$S"  # a stale file where the socket was
same_answer memory search resume
expect_eq "the command's own answer" 0 "$STATUS"

# --- a read that runs long at the service holds up no other client's read ---
# The test seam keeps the first read running, its turn taken, while $T/hold exists; the
# second is declined by the service at once and runs in its own process.
rm -f "$S"
ORVANEL_TEST_MODE=1 ORVANEL_TEST_KNOWLEDGE_READ_HOLD_PATH=$T/hold "$E" serve --socket "$S" \
  2>"$T/banner" &
started_pids+=($!)
poll_until 60 test -S "$S" || true
[ -S "$S" ] || fail "the service with the held read did not start"
: >"$T/hold"
"$E" memory search resume >"$T/held.out" 2>"$T/held.err" &
held=$!
started_pids+=("$held")
poll_until 60 test -e "$T/hold.reached" || fail "the first read never took its turn"
size=$(q "select size from source_files where path='$claude_file'")
q "update source_files set size=size-1 where path='$claude_file'"
run sessions list
expect_eq "the second read answers" 0 "$STATUS"
expect_eq "the second read ran in its own process (it looked at every file)" "$size" \
  "$(q "select size from source_files where path='$claude_file'")"
# A read's answer is written when it ends: the first has none yet.
expect_eq "the first read is still running when the second has its answer" 0 \
  "$(stat -c %s "$T/held.out")"
rm -f "$T/hold"
held_status=0
wait "$held" || held_status=$?
expect_eq "the first read ends well once let go" 0 "$held_status"
in_process memory search resume
cmp -s "$T/held.out" "$T/own.out" || fail "the held read's answer differs from the command's own"

finish knowledge_service
