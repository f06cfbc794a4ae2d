#!/usr/bin/env bash
# One kind of long read never holds another client's read at the local service: four chat
# searches of a 40 MB archive at once, and a knowledge read from another client answered
# while every search still runs. Each search answers, at the service or, when the service
# has no worker free for it, in its own process; none is refused.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
mkdir -m 700 "$T/run"
export XDG_RUNTIME_DIR=$T/run ORVANEL_CHAT_HOME=$T/chats
S=$T/run/orvanel/orvanel.sock
python3 "$GEN" reading "$T"

# An archive of 40 MB as ingest writes it, holding the word "numbat" in three messages.
mkdir -m 700 "$T/chats"
archive_id=0123456789abcdef0123
messages=$(python3 "$SRC/tests/fixtures/large_chat_archive.py" "$T/chats/$archive_id.json" "$archive_id")
archive_bytes=$(stat -c %s "$T/chats/$archive_id.json")
[ "$archive_bytes" -ge $((40 * 1024 * 1024)) ] || fail "the archive has only $archive_bytes bytes"

"$E" serve --socket "$S" 2>"$T/banner" &
started_pids+=($!)
poll_until 60 test -S "$S" || true
[ -S "$S" ] || fail "the service did not start"
# The knowledge store indexed and watched, as it is for a user who read it before.
run sessions list --limit 1
expect_eq "the first knowledge read" 0 "$STATUS"
cp "$OUT" "$T/list-before.out"

# settled PID: the search either waits for the service's answer on its socket, or has read
# the archive to run the search itself (its memory peaked above the archive's size).
settled() {
  local pid=$1 peak
  [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = unix_stream_read_generic ] && return 0
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$peak" ] && [ "$peak" -gt $((archive_bytes / 1024)) ]
}
searches=()
for n in 1 2 3 4; do
  "$E" chat-search numbat >"$T/search-$n.out" 2>"$T/search-$n.err" &
  searches+=($!)
  started_pids+=($!)
done
all_settled() {
  local pid
  for pid in "${searches[@]}"; do settled "$pid" || return 1; done
}
poll_until 120 all_settled || fail "the searches never all reached the service or their own run"

# The knowledge read while all four searches run: answered, and before any search ends.
run sessions list --limit 1
expect_eq "the knowledge read beside the searches" 0 "$STATUS"
cmp -s "$OUT" "$T/list-before.out" || fail "the knowledge read beside the searches answered otherwise"
for n in 1 2 3 4; do
  expect_eq "search $n has not answered before the knowledge read" 0 "$(stat -c %s "$T/search-$n.out")"
done

for n in 1 2 3 4; do
  status=0
  wait "${searches[n - 1]}" || status=$?
  expect_eq "status of search $n ($(head -c 400 "$T/search-$n.out"))" 0 "$status"
  expect_eq "search $n found the three messages" '3 ["numbat sighted at the creek 10","numbat sighted at the creek 100000","numbat sighted at the creek 150000"]' \
    "$(jq -c '.count' "$T/search-$n.out") $(jq -c '[.matches[].text]' "$T/search-$n.out")"
done

# chat-list counts the archive's messages, and keeps the count: the second listing answers
# the same from the summary kept beside the archive.
for listing in 1 2; do
  run chat-list
  expect_eq "status of listing $listing" 0 "$STATUS"
  expect_eq "listing $listing" "1 $messages big" "$(jq -r '"\(.count) \(.archives[0].messages) \(.archives[0].name)"' "$OUT")"
done
[ -f "$T/chats/.$archive_id.json.summary" ] || fail "no summary was kept beside the archive"

finish service_read_shares
