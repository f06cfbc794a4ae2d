#!/usr/bin/env bash
# Refusals that name their cause, through the built engine: chat-ingest of what is no export
# (a FIFO, a device, a folder, random bytes, a file past the cap), sync keygen onto a file
# that exists, sync import of a path where nothing is, and serve under a descriptor limit too
# low for it, which never prints its banner and says how many descriptors it needs.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
mkdir -p "$HOME" "$T/in"
mkdir -m 700 "$T/run"
export XDG_RUNTIME_DIR=$T/run ORVANEL_CHAT_HOME=$T/chats

# --- chat-ingest: what stands at the path, whatever its name ---
mkfifo "$T/in/fifo.txt" "$T/in/fifo"
mkdir "$T/in/folder" "$T/in/folder.txt"
head -c 4096 /dev/urandom >"$T/in/random"
printf '\377' | cat - "$T/in/random" | head -c 4095 >"$T/in/random.txt"  # odd length, no UTF-8
cp "$T/in/random" "$T/in/random.zip"
truncate -s $((134217728 + 1)) "$T/in/huge.txt"
while IFS='|' read -r path message; do
  run chat-ingest "$path"
  expect_eq "chat-ingest $path" "[1,\"chat_ingest_failed\",\"$message\"]" \
    "[$STATUS,$(jq -c '.error.code' "$OUT"),$(jq -c '.error.message' "$OUT")]"
done <<TABLE
$T/in/fifo.txt|not a regular file
$T/in/fifo|not a regular file
/dev/zero|not a regular file
$T/in/folder|not a regular file
$T/in/folder.txt|not a regular file
$T/in/huge.txt|larger than 134217728 bytes
$T/in/random.txt|not text (neither UTF-8 nor UTF-16)
$T/in/random.zip|not a zip archive
$T/in/random|not a .txt or .zip file
TABLE
[ ! -e "$T/chats" ] || [ -z "$(ls -A "$T/chats")" ] || fail "a refused chat-ingest wrote an archive"

# --- sync keygen onto a file that exists, in a private folder and in an open one ---
mkdir -m 700 "$T/keys"
mkdir -m 755 "$T/open"
echo kept >"$T/keys/old.key"
echo kept >"$T/open/old.key"
for key in "$T/keys/old.key" "$T/open/old.key"; do
  expect_error key_exists "Refusing to overwrite the existing sync key" sync keygen "$key"
  expect_eq "$key untouched" kept "$(cat "$key")"
done

# --- sync import of a path where nothing is ---
"$E" sync keygen "$T/keys/sync.key" >/dev/null
for missing in "$T/keys/none.sync" "$T/gone/none.sync"; do
  expect_error file_not_found "The sync bundle does not exist or is unsafe" \
    sync import "$missing" --key-file "$T/keys/sync.key"
done

# --- serve with too few descriptors: no banner, the number it needs ---
S=$T/run/s.sock
serve_limited() {  # serve_limited LIMIT: runs serve under the limit until it ends
  set +e
  timeout 30 prlimit --nofile="$1" "$E" serve --socket "$S" >"$T/serve.out" 2>"$T/serve.err"
  STATUS=$?
  set -e
}
for limit in 5 6 7; do
  serve_limited "$limit"
  expect_eq "serve at $limit: status" 1 "$STATUS"
  expect_eq "serve at $limit: no banner" "" "$(cat "$T/serve.err")"
  expect_eq "serve at $limit: code" serve_failed "$(jq -r .error.code "$T/serve.out")"
  message=$(jq -r .error.message "$T/serve.out")
  case $message in
    "too few file descriptors to serve: the service needs "[0-9]*", the limit is $limit (ulimit -n)") ;;
    *) fail "serve at $limit: $message" ;;
  esac
  [ ! -e "$S" ] || fail "serve at $limit left a socket"
done
# The number it names is enough: at that limit it serves and answers.
needed=$(jq -r .error.message "$T/serve.out" | sed -n 's/.*needs \([0-9][0-9]*\),.*/\1/p')
[ -n "$needed" ] || { fail "serve named no number"; needed=16; }
prlimit --nofile="$needed" "$E" serve --socket "$S" 2>"$T/serve.err" &
service=$!
started_pids+=("$service")
poll_until 60 test -S "$S" || true
expect_eq "serve at $needed answers" "$service" "$("$E" ping --socket "$S" | jq -r .pid)"
expect_eq "serve at $needed: banner" "Orvanel Computer serving locally at $S" "$(cat "$T/serve.err")"
kill -TERM "$service"
wait "$service" 2>/dev/null || true

finish "refusals that name their cause"
