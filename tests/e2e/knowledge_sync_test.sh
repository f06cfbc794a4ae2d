#!/usr/bin/env bash
# Drives the built engine's sync key and single-file export from outside: the key file and
# what is flushed for it, the sealed bundle as an independent AES-GCM peer
# (python3-cryptography) reads it, and the revisions an export carries being on disk before
# the bundle exists.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

P="/usr/bin/python3 $SRC/tests/peers/sync_peer.py"
# Traced runs cannot detect leaks under ptrace.
traced() { ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 strace -f -y -o "$T/trace" "$@"; }

fresh
K=$T/keys/sync.key

# --- keygen ---
run sync keygen "$K"
expect_eq "keygen status" 0 "$STATUS"
fields 'keys | length' '[.operation, .key, .transport, .network_enabled]'
expect_eq "keygen keys" 9 "${ANSWER[0]}"
expect_eq "keygen fields" "[\"sync.keygen\",{\"algorithm\":\"AES-256-GCM\",\"owner_only\":true,\"path\":\"$K\"},\"file_only\",false]" \
  "${ANSWER[1]}"
expect_eq "key file" "65 600 700" "$(stat -c %s "$K") $(stat -c %a "$K") $(stat -c %a "$T/keys")"
expect_eq "key text" 1 "$(grep -cE '^[0-9a-f]{64}$' "$K")"
expect_error key_exists "Refusing to overwrite the existing sync key" sync keygen "$K"
expect_error invalid_path "The sync key path must be absolute" sync keygen keys/rel.key
expect_error usage "sync keygen requires one absolute key path" sync keygen "$K" "$K.2"

# The key file is flushed, and after it its folder.
traced "$E" sync keygen "$T/newkeys/sync.key" >/dev/null
synced=$(grep -E 'f(data)?sync\(' "$T/trace" | grep -oE '<[^>]*>' | tr '\n' ' ')
expect_eq "key then folder flushed" "<$T/newkeys/sync.key> <$T/newkeys> " \
  "$(echo "$synced" | grep -oE "<$T/newkeys(/sync.key)?> " | tr -d '\n')"

# --- export ---
mkdir -p "$T/claude/p"
python3 - "$T/claude/p/a.jsonl" <<'PY'
import json, sys
def line(uuid, text, at):
    return json.dumps({"type": "user", "sessionId": "cl-a", "uuid": uuid, "timestamp": at,
                       "message": {"role": "user", "content": text}}, separators=(",", ":"))
with open(sys.argv[1], "w") as out:
    out.write(line("u1", "The zebrafish plan", "2026-01-01T00:00:00Z") + "\n")
    out.write(line("u2", "x" * 140000, "2026-01-01T00:00:01Z") + "\n")
PY
R=$(sed -n 2p "$T/claude/p/a.jsonl" | tr -d '\n' | sha256sum | cut -d' ' -f1)
run memory remember note Alpha --body one
run memory remember decision Beta
PROJECT='{"folder_path":"/w/p","id":42,"last_active":"2024-01-01T00:00:00Z","name":"P","status":"active"}'
# The record hash covers the canonical text, where "/" is written "\/".
HASH=$(printf 'project\0%s' "${PROJECT//\//\\/}" | sha256sum | cut -d' ' -f1)
q "INSERT INTO imported_projects VALUES ('$HASH','42','P','/w/p','active','$PROJECT',
   '2024-01-01T00:00:00Z','$(printf '%064d' 0)')"
B=$T/keys/b1.sync
run sync export "$B" --key-file "$K"
expect_eq "export status" 0 "$STATUS"
fields 'keys | length' '[.operation,.path,.schema,.base_revision,.changes,.high_watermark,.next_revision,
  .external_records,.memory_entries,.portable,.has_more,.transport,.network_enabled]' .bytes
expect_eq "export keys" 19 "${ANSWER[0]}"
expect_eq "export fields" \
  "[\"sync.export\",\"$B\",\"orvanel.sync.payload.v1\",0,1,1,1,1,3,true,false,\"file_only\",false]" \
  "${ANSWER[1]}"
expect_eq "export bytes" "$(stat -c %s "$B")" "${ANSWER[2]}"
expect_eq "bundle mode" 600 "$(stat -c %a "$B")"
expect_eq "bundle form" '["algorithm","ciphertext","nonce","schema","tag"]' \
  "$(grep -oE '"[a-z]+":' "$B" | tr -d '":' | jq -Rsc 'split("\n") | map(select(. != ""))')"
expect_eq "no final line feed" 7d "$(tail -c 1 "$B" | od -An -tx1 | tr -d ' ')"
answers -r "$B" .nonce .tag
expect_eq "nonce and tag sizes" "12 16" \
  "$(base64 -d <<<"${ANSWER[0]}" | wc -c) $(base64 -d <<<"${ANSWER[1]}" | wc -c)"

# The peer opens it.
$P open "$B" "$K" >"$T/opened"
# What the checks below read of the opened payload, by one jq: strings raw unless asked as JSON.
answers -r "$T/opened" keys '.source_device_id | tojson' \
  '[.memory_entries[0].title, .memory_entries[1].title, .memory_entries[2].id, .memory_entries[2].kind,
    (.memory_entries[2].body | contains("orvanel.legacy-metadata-record.v1"))]' \
  '.external_records | keys' ".external_records[\"$R\"]" \
  '[.changes[0].session.messages[].blocks[].payload.source? // empty | [has("path"), .offset, .sha256]]' \
  .changes[0].content_digest .changes[0].session .changes .source_device_id
opened=("${ANSWER[@]}")
expect_eq "payload keys" \
  '["base_revision","changes","created_at","external_records","high_watermark","memory_entries","schema","source_device_id"]' \
  "${opened[0]}"
run sync status
expect_eq "source device" "$(field .state.device_id)" "${opened[1]}"
expect_eq "memory entries" "[\"Alpha\",\"Beta\",\"legacy-metadata-$HASH\",\"research\",true]" "${opened[2]}"
expect_eq "external records" "[\"$R\"]" "${opened[3]}"
expect_eq "record bytes" "$R" "$(base64 -d <<<"${opened[4]}" | sha256sum | cut -d' ' -f1)"
expect_eq "portable source" "[[false,0,\"$R\"]]" "${opened[5]}"
expect_eq "no local path" 0 "$(sed 's|\\/|/|g' "$T/opened" | grep -c "$T" || true)"
expect_eq "content digest" "${opened[6]}" \
  "$(printf '%s' "${opened[7]}" | sed 's|/|\\/|g' | tr -d '\n' | sha256sum | cut -d' ' -f1)"
run sync export "$T/keys/b1b.sync" --key-file "$K"
expect_eq "another nonce" false "$(jq -n --slurpfile a "$B" --slurpfile b "$T/keys/b1b.sync" '$a[0].nonce == $b[0].nonce')"
expect_eq "same changes" "${opened[8]}" "$($P open "$T/keys/b1b.sync" "$K" | jq -c .changes)"

# --- the exported revisions are on disk before the bundle is ---
python3 - "$T/claude/p/b.jsonl" <<'PY'
import json, sys
with open(sys.argv[1], "w") as out:
    out.write(json.dumps({"type": "user", "sessionId": "cl-b", "uuid": "v1",
                          "timestamp": "2026-01-02T00:00:00Z",
                          "message": {"role": "user", "content": "Second"}}) + "\n")
PY
traced -e trace=write,pwrite64,fsync,fdatasync,rename,renameat,renameat2 \
  "$E" sync export "$T/keys/b2.sync" --key-file "$K" --since 1 >"$T/out"
expect_eq "second export" 1 "$(field .changes)"
awk -v wal="$DB-wal" -v db="$DB" -v bundle="$T/keys/b2.sync" '
  /(write|pwrite64)\(/ && index($0, "<" wal ">") { lastwal = NR }
  /f(data)?sync\(/ && (index($0, "<" wal ">") || index($0, "<" db ">")) { syncs[NR] = 1 }
  /rename/ && index($0, "b2.sync") { publish = NR }
  END {
    ok = 0
    for (n in syncs) if (n + 0 > lastwal && n + 0 < publish) ok = 1
    print (publish > 0 && ok) ? "ordered" : "unordered"
  }' "$T/trace" >"$T/order"
expect_eq "store flushed before the bundle" ordered "$(cat "$T/order")"

# --- import ---
A=$T
# use_home NAME: the engine's home, knowledge home and provider roots under $A/NAME ("a" is
# the exporting home itself).
use_home() {
  local h=$A
  [ "$1" = a ] || h=$A/$1
  mkdir -p "$h"
  export HOME=$h/home XDG_DATA_HOME=$h/home/.local/share XDG_STATE_HOME=$h/home/.local/state \
    XDG_CONFIG_HOME=$h/home/.config XDG_CACHE_HOME=$h/home/.cache XDG_RUNTIME_DIR=$h/home/.run \
    ORVANEL_KNOWLEDGE_HOME=$h/k ORVANEL_AUDIT_PATH=$h/audit/audit.jsonl \
    ORVANEL_CODEX_SESSIONS_ROOT=$h/codex ORVANEL_CLAUDE_PROJECTS_ROOT=$h/claude \
    ORVANEL_GROK_SESSIONS_ROOT=$h/grok ORVANEL_OPENCODE_DATABASE=$h/oc/opencode.db \
    ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$h/ag
  DB=$h/k/knowledge.sqlite3
  LOG=$h/k/memory-entries.jsonl
}
# snapshot: what a refused import must leave as it was.
snapshot() {
  { sha256sum "$LOG" 2>/dev/null || echo "no log"
    sqlite3 "$DB" "SELECT session_key, session_id FROM sessions ORDER BY 1;
                   SELECT peer_device_id, last_revision FROM sync_cursors ORDER BY 1;
                   SELECT count(*) FROM messages_fts; SELECT count(*) FROM sync_import_commits"
    ls -a "$(dirname "$DB")" | grep -E '^\.(sync-import-journal|memory-entries\.)' || true
  } 2>&1
}
ADEV=${opened[9]}

use_home b
run sync import "$B" --key-file "$K"
expect_eq "import status" 0 "$STATUS"
fields 'keys | length' .memory_ties_superseded \
  '[.operation, .memory_entries_imported, .transport, .network_enabled]' .receipt
expect_eq "import keys" 11 "${ANSWER[0]}"
expect_eq "no version replaced by a tie" "[]" "${ANSWER[1]}"
expect_eq "import fields" "[\"sync.import\",3,\"file_only\",false]" "${ANSWER[2]}"
expect_eq "receipt" \
  "{\"deleted\":0,\"high_watermark\":1,\"imported\":1,\"previous_revision\":0,\"replay\":false,\"source_device_id\":\"$ADEV\"}" \
  "${ANSWER[3]}"
expect_eq "imported session" "1|cl-a@${ADEV:0:8}|" \
  "$(q "SELECT count(*), session_id, path FROM sessions WHERE session_key GLOB 'sync:*'
        AND length(session_key) = 69 AND substr(session_key, 6) NOT GLOB '*[^0-9a-f]*'")"
expect_eq "searchable" 1 "$(q "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zebrafish'")"
expect_eq "local record" "[\"$A/b/k/source-records/$R.jsonl\",0]" \
  "$(q "SELECT payload_json FROM blocks WHERE payload_json LIKE '%source_record_v1%'" |
     jq -c '[.source.path, .source.offset]')"
expect_eq "record file" "600 $R" \
  "$(stat -c %a "$A/b/k/source-records/$R.jsonl") $(sha256sum <"$A/b/k/source-records/$R.jsonl" | cut -d' ' -f1)"
expect_eq "nothing else written" "0 0" \
  "$(q 'SELECT count(*) FROM change_log') $(q 'SELECT count(*) FROM sync_import_commits')"
expect_eq "no import leftovers" "" \
  "$(ls -a "$A/b/k" | grep -E '^\.(sync-import-journal|memory-entries\.)' || true)"
run memory entries list
expect_eq "synced entries" 3 "$(field '[.entries[].id | select(test("^sync-[0-9a-f]{64}$"))] | length')"
run sync status
expect_eq "peer cursor" "[\"$ADEV\",1,true]" \
  "$(field '[.state.peers[0].peer_device_id, .state.peers[0].last_revision,
             (.state.peers[0].imported_at | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$"))]')"
before=$(sha256sum "$LOG")
run sync import "$B" --key-file "$K"
expect_eq "replay" "[true,0,0]" "$(field '[.receipt.replay, .receipt.imported, .memory_entries_imported]')"
expect_eq "replay leaves the log" "$before" "$(sha256sum "$LOG")"

# Refusals leave the importing home as it was.
refused() {  # refused CODE MESSAGE BUNDLE
  local was
  was=$(snapshot)
  expect_error "$1" "$2" sync import "$3" --key-file "$K"
  expect_eq "home unchanged after $1 ($3)" "$was" "$(snapshot)"
}
use_home a
refused self_sync_rejected "A device cannot import its own sync bundle" "$B"
use_home b
mkdir -m 700 "$A/bad"
jq -c '.ciphertext |= (if .[0:1] == "A" then "B" else "A" end) + .[1:]' "$B" | tr -d '\n' >"$A/bad/flipped.sync"
refused sync_authentication_failed "The sync bundle could not be authenticated" "$A/bad/flipped.sync"
jq -c '.schema = "x"' "$B" | tr -d '\n' >"$A/bad/schema.sync"
refused invalid_sync_envelope "The sync bundle envelope is invalid" "$A/bad/schema.sync"
jq -c . "$T/opened" >"$A/bad/payload.json"
$P seal-with "$A/bad/payload.json" "$K" "$A/bad/short-tag.sync" --tag-bytes 4
refused sync_authentication_failed "The sync bundle could not be authenticated" "$A/bad/short-tag.sync"
echo '[1,2]' | $P seal - "$K" "$A/bad/array.sync"
refused invalid_sync_payload "The decrypted sync payload is invalid" "$A/bad/array.sync"
jq -c 'del(.source_device_id)' "$T/opened" | $P seal - "$K" "$A/bad/nodevice.sync"
refused invalid_sync_payload "sync source device is missing" "$A/bad/nodevice.sync"
chmod 640 "$K"
refused insecure_key_permissions "The sync key must be owner-only" "$B"
chmod 600 "$K"
use_home a
run sync export "$A/keys/since1.sync" --key-file "$K" --since 1
expect_eq "export since 1" 0 "$STATUS"
use_home fresh1
run sync status
refused sync_base_mismatch "Sync bundle starts at revision 1, but this peer is at revision 0" \
  "$A/keys/since1.sync"

# A peer's reference path is never stored; a reference without its record is refused.
peer_payload() {  # peer_payload DEVICE RECORDS_FILTER: a peer's payload with a path of its choosing
  jq -c --arg d "$1" --arg p "$A/secret.txt" "
    .source_device_id = \$d | .memory_entries = [] | $2 |
    .changes[0].session.messages |= map(.blocks |= map(
      if .payload.storage? == \"source_record_v1\" then .payload.source.path = \$p else . end))" \
    "$T/opened" | /usr/bin/python3 -c '
import hashlib, json, sys
sys.path.insert(0, sys.argv[1])
from sync_peer import canonical
payload = json.load(sys.stdin)
session = payload["changes"][0]["session"]
payload["changes"][0]["content_digest"] = hashlib.sha256(canonical(session).encode()).hexdigest()
print(json.dumps(payload))' "$SRC/tests/peers"
}
peer_payload peer-1 . | $P seal - "$K" "$A/keys/peer1.sync"
use_home b
run sync import "$A/keys/peer1.sync" --key-file "$K"
expect_eq "peer-1 import" 0 "$STATUS"
expect_eq "peer path replaced" "$A/b/k/source-records/$R.jsonl" \
  "$(q "SELECT b.payload_json FROM blocks b JOIN sessions s USING (session_key)
        WHERE s.session_id LIKE '%@peer-1' AND b.payload_json LIKE '%source_record_v1%'" |
     jq -r .source.path)"
peer_payload peer-2 '.external_records = {}' | $P seal - "$K" "$A/keys/peer2.sync"
expect_error sync_blob_missing "A synced message references an unavailable external record" \
  sync import "$A/keys/peer2.sync" --key-file "$K"
expect_eq "nothing of peer-2" "0 0" \
  "$(q "SELECT count(*) FROM sessions WHERE session_id LIKE '%@peer-2'") $(q "SELECT count(*) FROM sync_cursors WHERE peer_device_id = 'peer-2'")"

# A stale commit marker of the same file does not turn a failed retry into a success.
use_home e
run memory remember note Kept
prior=$(sha256sum "$LOG")
q "INSERT INTO sync_import_commits VALUES ('v1-$(sha256sum <"$B" | cut -d' ' -f1)', '2026-01-01T00:00:00Z')"
mkdir -m 700 -p "$A/e/k/source-records"
(umask 077; printf 'other bytes' >"$A/e/k/source-records/$R.jsonl")
expect_error sync_blob_collision "A local sync blob has conflicting content" \
  sync import "$B" --key-file "$K"
expect_eq "stale marker: log" "$prior" "$(sha256sum "$LOG")"
expect_eq "stale marker: store" "0 0 0" \
  "$(q "SELECT count(*) FROM sessions WHERE session_key GLOB 'sync:*'") $(q 'SELECT count(*) FROM sync_cursors') $(q 'SELECT count(*) FROM sync_import_commits')"
expect_eq "stale marker: no journal" "" "$(ls -a "$A/e/k" | grep -E '^\.sync-import-journal' || true)"

# Recovery never removes a live log that is not the import's own.
use_home f
run memory remember note Kept
prior=$(sha256sum "$LOG")
jq -nc --arg e "$(printf '' | sha256sum | cut -d' ' -f1)" '{
  schema: "orvanel.sync.import-journal.v1", import_id: "v1-x", created_at: "2026-01-01T00:00:00Z",
  log_name: "memory-entries.jsonl", staged_name: ".memory-entries.A.staged",
  backup_name: ".memory-entries.A.backup", log_existed: false, new_length: 0, new_sha256: $e,
  old_length: null, old_sha256: null, blob_plan: null}' >"$A/f/k/.sync-import-journal.json"
chmod 600 "$A/f/k/.sync-import-journal.json"
journal=$(sha256sum <"$A/f/k/.sync-import-journal.json")
expect_error sync_recovery_failed "Live sync memory failed verification" sync status
expect_eq "live log kept" "$prior" "$(sha256sum "$LOG")"
expect_eq "journal kept" "$journal" "$(sha256sum <"$A/f/k/.sync-import-journal.json")"
rm "$A/f/k/.sync-import-journal.json"
run sync status
expect_eq "status after the journal is gone" 0 "$STATUS"
expect_eq "log intact" "$prior" "$(sha256sum "$LOG")"

# A writer that passed its own start-up recovery before an import began, and waited on the
# memory lock meanwhile, must not append to what a killed import left.
use_home w
run memory remember note Kept
prior=$(sha256sum "$LOG")
# Every ptrace stop reads "t" in /proc; the group stop of the injected signal is the one
# strace reports as "stopped by SIGSTOP".
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 strace -f -qq -o "$A/w.trace" -e trace=flock \
  -e inject=flock:signal=STOP:when=2 "$E" memory remember note Waiting >"$A/w.out" 2>"$A/w.err" &
tracer=$!
poll_until 120 grep -q 'stopped by SIGSTOP' "$A/w.trace" 2>/dev/null || true
writer=$(pgrep -P "$tracer" || true)
expect_eq "writer stopped after recovery" "t" \
  "$(grep '^State:' "/proc/$writer/status" 2>/dev/null | awk '{print $2}')"
# The memory commit renames the prior log away, then the staged log in: killed before the
# second rename, no live log is left.
set +e
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 bash -c 'strace -f -qq -o /dev/null -e trace=renameat \
  -e inject=renameat:signal=KILL:when=3 "$@"; true' strace "$E" sync import "$B" --key-file "$K" \
  >/dev/null 2>&1
set -e
expect_eq "import killed between the renames" "no live log, journal" \
  "$([ -e "$LOG" ] && echo live log || echo no live log), $([ -e "$A/w/k/.sync-import-journal.json" ] && echo journal || echo no journal)"
kill -CONT "$writer"
set +e
wait "$tracer"
set -e
expect_eq "waiting writer refused" sync_import_busy "$(jq -r .error.code "$A/w.err" 2>/dev/null)"
run sync status
expect_eq "recovery after the waiting writer" 0 "$STATUS"
expect_eq "prior log back" "$prior" "$(sha256sum "$LOG")"

# --- carriers ---
use_home a
C=$A/car
run sync export "$C" --key-file "$K" --chunked
expect_eq "carrier export status" 0 "$STATUS"
fields 'keys | length' '[.schema, .history_semantics, .external_records, .memory_entries, .portable,
  .next_revision == .high_watermark]' .parts
expect_eq "carrier export keys" 20 "${ANSWER[0]}"
expect_eq "carrier export fields" \
  '["orvanel.sync.carrier.v2","latest_state_per_revision",1,3,true,true]' "${ANSWER[1]}"
parts=$(ls "$C" | grep -cE '^part-[0-9]{6}\.orvanel-sync$')
expect_eq "part files" "${ANSWER[2]}" "$parts"
expect_eq "carrier members" "manifest.orvanel-sync $(for i in $(seq 0 $((parts - 1))); do printf 'part-%06d.orvanel-sync ' "$i"; done)" \
  "$(ls "$C" | sort | tr '\n' ' ')"
expect_eq "carrier modes" "700 600" \
  "$(stat -c %a "$C") $(stat -c %a "$C"/* | sort -u | tr '\n' ' ' | sed 's/ $//')"
$P open-carrier "$C" "$K" >"$A/carrier.json"
answers "$A/carrier.json" '.manifest | keys | length' '.parts | length'
expect_eq "manifest keys" 13 "${ANSWER[0]}"
expect_eq "parts opened" "$parts" "${ANSWER[1]}"
expect_eq "no transcript path leaves" 0 "$(grep -c "$A/claude" "$A/carrier.json" || true)"
expect_error sync_carrier_exists "Refusing to overwrite a sync carrier" \
  sync export "$C" --key-file "$K" --chunked

use_home c
run sync status
run sync import "$C" --key-file "$K"
expect_eq "carrier import status" 0 "$STATUS"
fields 'keys | length' .memory_ties_superseded \
  '[.schema, .memory_entries_imported, .receipt.structured_metadata_imported]' '.receipt | keys'
expect_eq "carrier import keys" 12 "${ANSWER[0]}"
expect_eq "no version replaced by a tie in the carrier" "[]" "${ANSWER[1]}"
expect_eq "carrier import fields" '["orvanel.sync.carrier.v2",3,1]' "${ANSWER[2]}"
expect_eq "carrier receipt keys" \
  '["deleted","high_watermark","history_semantics","imported","previous_revision","replay","source_device_id","structured_metadata_imported"]' \
  "${ANSWER[3]}"
expect_eq "carrier session found" 1 "$(q "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zebrafish'")"
expect_eq "carrier legacy row" 42 "$(q 'SELECT project_id FROM imported_projects')"
expect_eq "carrier record" "$R" "$(sha256sum <"$A/c/k/source-records/$R.jsonl" | cut -d' ' -f1)"
expect_eq "no blob staging left" "" "$(ls -a "$A/c/k/source-records" | grep '^\.sync-import-blobs\.' || true)"
run sync import "$C" --key-file "$K"
expect_eq "carrier replay" "[true,0,0]" \
  "$(field '[.receipt.replay, .receipt.imported, .receipt.structured_metadata_imported]')"

# Copies changed after export are refused before anything changes.
use_home d
run sync status
carrier_copy() {  # carrier_copy NAME: a private copy of the carrier
  rm -rf "$A/$1"
  cp -a "$C" "$A/$1"
  echo "$A/$1"
}
extra=$(carrier_copy extra)
echo x >"$extra/stray"
refused invalid_sync_carrier "Carrier files do not match the manifest" "$extra"
swapped=$(carrier_copy swapped)
mv "$swapped/part-000000.orvanel-sync" "$swapped/tmp"
mv "$swapped/part-000001.orvanel-sync" "$swapped/part-000000.orvanel-sync"
mv "$swapped/tmp" "$swapped/part-000001.orvanel-sync"
refused sync_digest_mismatch "A carrier part ciphertext was changed" "$swapped"
shared=$(carrier_copy shared)
chmod 755 "$shared"
refused invalid_sync_carrier "Sync carrier must be a private directory" "$shared"
# [peer] mutated and sealed again.
wide=$(carrier_copy wide)
jq -c '.manifest + {"extra": 1}' "$A/carrier.json" | $P reseal-manifest "$wide" "$K" -
refused invalid_sync_carrier "The carrier contract is invalid" "$wide"
other=$(carrier_copy other)
jq -c '.manifest.carrier_id = "00000000-0000-0000-0000-000000000000" | .manifest' "$A/carrier.json" |
  $P reseal-manifest "$other" "$K" -
refused invalid_sync_carrier "A carrier part identity is invalid" "$other"
gap=$(carrier_copy gap)
jq -c '.parts[0] | .content.offset = 1' "$A/carrier.json" | $P reseal-part "$gap" "$K" 0 -
refused invalid_sync_carrier "A memory chunk is invalid" "$gap"
short=$(carrier_copy short)
jq -c '.parts[0]' "$A/carrier.json" | $P reseal-part "$short" "$K" 0 - --tag-bytes 4
refused sync_authentication_failed "The sync bundle could not be authenticated" "$short"

# The pre-commit deadline a test run may shorten.
use_home big
run sync status
python3 - "$LOG" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    for i in range(3000):
        out.write('{"body":"%s","createdAt":"2026-01-01T00:00:00Z","id":"mem-%06d","kind":"note",'
                  '"project":"","status":"accepted","title":"t","updatedAt":"2026-01-01T00:00:00Z"}\n'
                  % ("b" * 1000, i))
PY
chmod 600 "$LOG"
export ORVANEL_TEST_MODE=1 ORVANEL_TEST_CARRIER_DEADLINE_MS=1
expect_error sync_timeout "Sync exceeded its bounded pre-commit deadline" \
  sync export "$A/car2" --key-file "$K" --chunked
unset ORVANEL_TEST_MODE ORVANEL_TEST_CARRIER_DEADLINE_MS
expect_eq "nothing published after the deadline" "no" "$([ -e "$A/car2" ] && echo yes || echo no)"
expect_eq "no carrier staging left" "" "$(ls -a "$A" | grep '^\.orvanel-sync-carrier-' || true)"

finish knowledge_sync
