#!/usr/bin/env bash
# Paths that are not UTF-8 (a folder named with the byte 0xFF, as any Linux file system
# allows) kept as bytes from the command line and the file system to the stores and back:
# transcripts under such a folder are read and found, in the command's own process and at a
# running local service; a sync carrier and a chat export at such a path are written and
# read where the caller named them.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

X=$'\xff'
REPAIRED=$'\xef\xbf\xbd'

fresh
mkdir -m 700 "$T/run"
export XDG_RUNTIME_DIR=$T/run ORVANEL_CHAT_HOME=$T/chats
S=$T/run/orvanel/orvanel.sock

# One Codex and one Claude Code session, each under a folder whose name holds 0xFF.
CODEX=$T/codex/2026/01/01/day$X/rollout-b.jsonl
CLAUDE=$T/claude/proj$X-one/a.jsonl
mkdir -p "${CODEX%/*}" "${CLAUDE%/*}"
python3 - "$CODEX" "$CLAUDE" <<'PY'
import json, os, sys
def line(record):
    return json.dumps(record, separators=(",", ":")) + "\n"
codex, claude = (os.fsencode(path) for path in sys.argv[1:3])
with open(codex, "w") as out:
    out.write(line({"type": "session_meta", "timestamp": "2026-01-01T10:00:00Z",
                    "payload": {"id": "cx-byte", "cwd": "/w/cx"}}))
    out.write(line({"type": "response_item", "timestamp": "2026-01-01T10:00:01Z",
                    "payload": {"type": "message", "role": "user",
                                "content": [{"type": "input_text", "text": "quokkaword plan"}]}}))
with open(claude, "w") as out:
    out.write(line({"type": "user", "sessionId": "cl-byte", "uuid": "u1",
                    "timestamp": "2026-01-02T10:00:00Z", "cwd": "/w/cl",
                    "message": {"role": "user", "content": "wombatword notes"}}))
PY

# reads WHERE: every session read by its id and by its key, and found by its words.
reads() {
  local where=$1 provider id word path
  for session in "codex cx-byte quokkaword $CODEX" "claude cl-byte wombatword $CLAUDE"; do
    read -r provider id word path <<<"$session"
    run sessions read "$id"
    expect_eq "$where: read $id" "[0,\"$id\",true]" \
      "[$STATUS,$(field "[.session.id, (.session.messages[0].blocks[0].text | contains(\"$word\"))] | .[0], .[1]" |
        paste -sd,)]"
    run sessions read "$provider:$id:$path"
    expect_eq "$where: read $id by its key" "[0,\"$id\"]" "[$STATUS,$(field .session.id)]"
    run memory search "$word"
    expect_eq "$where: search $word" "[0,1,\"$id\"]" "[$STATUS,$(field '.count, .results[0].id' | paste -sd,)]"
  done
}

run memory index
expect_eq "index status" 0 "$STATUS"
expect_eq "stored keys keep the bytes" 2 \
  "$(q "select count(*) from sessions where instr(session_key, cast(x'ff' as text)) > 0")"
reads "own process"

# A chat export and a sync carrier named with the byte, where the caller named them.
/usr/bin/python3 "$SRC/tests/fixtures/chat_export_fixtures.py" acceptance "$T/fx"
mkdir "$T/exports$X"
cp "$T/fx/ios-24h.txt" "$T/exports$X/ios$X.txt"
run chat-ingest "$T/exports$X/ios$X.txt"
expect_eq "chat-ingest" "[0,4]" "[$STATUS,$(field .messages)]"
run sync keygen "$T/keys/sync.key"
expect_eq "keygen" 0 "$STATUS"
run sync export "$T/carrier-a${X}b" --key-file "$T/keys/sync.key"
expect_eq "sync export" 0 "$STATUS"
[ -s "$T/carrier-a${X}b" ] || fail "no carrier at the path named"
[ ! -e "$T/carrier-a${REPAIRED}b" ] || fail "the carrier's path was rewritten"
# Another device reads it from the same path.
ORVANEL_KNOWLEDGE_HOME=$T/peer run sync import "$T/carrier-a${X}b" --key-file "$T/keys/sync.key"
expect_eq "sync import of the carrier" 0 "$STATUS"

# The same through a running local service, which takes the requests' bytes as they are.
mkdir -m 700 "$T/no-service"
"$E" serve --socket "$S" 2>"$T/banner" &
started_pids+=($!)
poll_until 60 test -S "$S" || true
[ -S "$S" ] || fail "the service did not start"
reads "at the service"
run chat-ingest "$T/exports$X/ios$X.txt"
expect_eq "chat-ingest at the service" "[0,4]" "[$STATUS,$(field .messages)]"

finish "paths kept as bytes"
