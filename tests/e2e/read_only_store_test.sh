#!/usr/bin/env bash
# The engine's stores on a file system mounted read-only after they were brought up to date:
# every read answers as it did before, and every write fails saying the file system is
# read-only, never blaming permissions. The read-only mount is a bind mount of the test's
# own folder in a mount namespace of each run's own.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -rm)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "SKIP: no mount namespace here for the read-only file system"
  exit 0
fi

# read_only WORDS...: run as `run` does, with everything below $T read-only (the streams
# are opened before, through the writable mount).
read_only() {
  OUT=$T/out ERR=$T/err
  set +e
  "${namespace[@]}" bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
    _ "$T" "$E" "$@" >"$OUT" 2>"$ERR"
  STATUS=$?
  set -e
}

fresh
export ORVANEL_CHAT_HOME=$T/chats ORVANEL_USAGE_CACHE=$T/usage/cache.json
mkdir -p "$HOME" "$T/codex/2026/01/01"
printf '%s\n' \
  '{"type":"session_meta","timestamp":"2026-01-01T10:00:00Z","payload":{"id":"cx-ro","cwd":"/w/ro"}}' \
  '{"type":"response_item","timestamp":"2026-01-01T10:00:01Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"kept on a frozen disk"}]}}' \
  >"$T/codex/2026/01/01/rollout-ro.jsonl"
printf '[12/01/2024, 10:15:29] North Desk: Hello\n' >"$HOME/trip.txt"
run memory remember note "Frozen note" --body first
expect_eq "remember before" 0 "$STATUS"
run chat-ingest "$HOME/trip.txt"
expect_eq "chat-ingest before" 0 "$STATUS"

# Each read once on the writable store (bringing it up to date), then on the read-only one.
# Every read compares what the two runs printed, but for what tells how much a run read
# (memory status its counts and freshness, usage totals all but the bytes it scanned).
while IFS='|' read -r name filter words; do
  read -ra argv <<<"$words"
  run "${argv[@]}"
  expect_eq "$name on the writable store" 0 "$STATUS"
  before=$(jq -cS "$filter" "$OUT")
  run "${argv[@]}"
  expect_eq "$name twice on the writable store" "$before" "$(jq -cS "$filter" "$OUT")"
  read_only "${argv[@]}"
  expect_eq "$name on the read-only store: status" 0 "$STATUS"
  expect_eq "$name on the read-only store: stderr" "" "$(cat "$ERR")"
  expect_eq "$name on the read-only store: answer" "$before" "$(jq -cS "$filter" "$OUT" 2>/dev/null)"
done <<TABLE
sessions list|.|sessions list
memory search|.|memory search frozen
memory status|[.sessions, .messages, .blocks, .fresh, .stale_files, .partial_files]|memory status
chat-list|.|chat-list
usage totals|del(.coverage.scanned_bytes)|usage totals --json --offline
TABLE

# Writes: refused for the file system, not for permissions.
printf '[12/01/2024, 11:00:00] South Desk: Later\n' >"$HOME/later.txt"
while IFS='|' read -r name words; do
  read -ra argv <<<"$words"
  read_only "${argv[@]}"
  [ "$STATUS" -ne 0 ] || fail "$name on the read-only store succeeded"
  said=$(cat "$OUT" "$ERR")
  case $said in
    *"Read-only file system"*) ;;
    *) fail "$name on the read-only store: $said" ;;
  esac
  case $said in
    *"Permission denied"* | *"owner-only"*) fail "$name blames permissions: $said" ;;
  esac
done <<TABLE
memory remember|memory remember note Later --body second
chat-ingest|chat-ingest $HOME/later.txt
TABLE
expect_eq "nothing written by the refused writes" "1 1" \
  "$(grep -c . "$T/k/memory-entries.jsonl") $(ls "$ORVANEL_CHAT_HOME" | wc -l)"

finish read_only_store
