#!/usr/bin/env bash
# Drives `memory index` of the built engine where its store is contended or cannot be
# written: four runs at once over a growing transcript end with exactly the messages of one
# clean run, and a store on a full file system ends the run with a store error.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

# The stored messages of a database, in one digest.
messages_of() {
  sqlite3 "$1" "select session_key||'|'||ordinal||'|'||role||'|'||timestamp||'|'||text from messages order by session_key, ordinal" |
    sha256sum | cut -d' ' -f1
}

# claude_lines FIRST LAST [PAD]: Claude records FIRST..LAST of session "grow", each with PAD
# extra characters of text.
claude_lines() {
  local pad=${3:-0} filler=""
  [ "$pad" -gt 0 ] && filler=$(head -c "$pad" /dev/zero | tr '\0' 'x')
  for i in $(seq "$1" "$2"); do
    printf '{"type":"user","sessionId":"grow","uuid":"u%d","timestamp":"2026-01-01T10:%02d:%02dZ","message":{"role":"user","content":"line %d %s"}}\n' \
      "$i" $((i / 60 % 60)) $((i % 60)) "$i" "$filler"
  done
}

# --- four runs at once over a growing transcript ---
fresh
mkdir -p "$T/claude/p" "$T/grok/s1"
F=$T/claude/p/grow.jsonl
claude_lines 1 40 >"$F"
printf '{"type":"user","content":"steady"}\n' >"$T/grok/s1/chat_history.jsonl"
next=41
for round in 1 2; do
  (
    for i in $(seq "$next" $((next + 59))); do claude_lines "$i" "$i" >>"$F"; done
  ) &
  grower=$!
  runs=()
  for r in 1 2 3 4; do
    "$E" memory index >"$T/out.$round.$r" 2>"$T/err.$round.$r" &
    runs+=($!)
  done
  wait "$grower"
  for r in 1 2 3 4; do
    status=0
    wait "${runs[$((r - 1))]}" || status=$?
    expect_eq "round $round run $r status" 0 "$status"
    expect_eq "round $round run $r failures" "0" "$(jq -c .failed_files "$T/out.$round.$r" 2>/dev/null)"
  done
  next=$((next + 60))
done
run memory index
expect_eq "settling run" 0 "$STATUS"
lines=$((next - 1))
expect_eq "stored messages" "$lines" "$(q "select count(*) from messages where session_key like 'claude:grow:%'")"
expect_eq "session count" "$lines" "$(q "select message_count from sessions where session_id='grow'")"
expect_eq "no ordinal twice" "$lines" "$(q "select count(distinct ordinal) from messages where session_key like 'claude:grow:%'")"
CONTENDED=$(messages_of "$DB")
export ORVANEL_KNOWLEDGE_HOME=$T/clean
run memory index
expect_eq "clean run" 0 "$STATUS"
expect_eq "contended runs store what one clean run stores" "$(messages_of "$T/clean/knowledge.sqlite3")" "$CONTENDED"
expect_eq "lock file mode" 600 "$(stat -c %a "$T/k/index.lock")"

# --- a store on a full file system ---
fresh
mkdir -p "$T/claude/p" "$T/small"
claude_lines 1 300 2000 >"$T/claude/p/grow.jsonl"
# A 256 KiB file system only this run sees (a mount namespace of its own; unprivileged
# through a user namespace where that is how mounts are allowed).
namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -rm)
if "${namespace[@]}" true 2>/dev/null; then
  export ORVANEL_KNOWLEDGE_HOME=$T/small/k
  set +e
  "${namespace[@]}" bash -c 'mount -t tmpfs -o size=256k,mode=0700 tmpfs "$1" && exec "$2" memory index' \
    _ "$T/small" "$E" >"$T/out" 2>"$T/err"
  STATUS=$?
  set -e
  expect_eq "full store status" 2 "$STATUS"
  expect_eq "full store stdout" "" "$(cat "$T/out")"
  expect_eq "full store error" "store_write_failed" "$(jq -r .error.code "$T/err")"
else
  echo "SKIP: no mount namespace here for the full file system check"
fi

finish knowledge_store_faults
