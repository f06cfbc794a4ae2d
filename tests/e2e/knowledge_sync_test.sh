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
expect_eq "keygen keys" 9 "$(field 'keys | length')"
expect_eq "keygen fields" "[\"sync.keygen\",{\"algorithm\":\"AES-256-GCM\",\"owner_only\":true,\"path\":\"$K\"},\"file_only\",false]" \
  "$(field '[.operation, .key, .transport, .network_enabled]')"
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
HASH=$(printf 'project\0%s' "$PROJECT" | sha256sum | cut -d' ' -f1)
q "INSERT INTO imported_projects VALUES ('$HASH','42','P','/w/p','active','$PROJECT',
   '2024-01-01T00:00:00Z','$(printf '%064d' 0)')"
B=$T/keys/b1.sync
run sync export "$B" --key-file "$K"
expect_eq "export status" 0 "$STATUS"
expect_eq "export keys" 19 "$(field 'keys | length')"
expect_eq "export fields" \
  "[\"sync.export\",\"$B\",\"orvanel.sync.payload.v1\",0,1,1,1,1,3,true,false,\"file_only\",false]" \
  "$(field '[.operation,.path,.schema,.base_revision,.changes,.high_watermark,.next_revision,
             .external_records,.memory_entries,.portable,.has_more,.transport,.network_enabled]')"
expect_eq "export bytes" "$(stat -c %s "$B")" "$(field .bytes)"
expect_eq "bundle mode" 600 "$(stat -c %a "$B")"
expect_eq "bundle form" '["algorithm","ciphertext","nonce","schema","tag"]' \
  "$(grep -oE '"[a-z]+":' "$B" | tr -d '":' | jq -Rsc 'split("\n") | map(select(. != ""))')"
expect_eq "no final line feed" 7d "$(tail -c 1 "$B" | od -An -tx1 | tr -d ' ')"
expect_eq "nonce and tag sizes" "12 16" \
  "$(jq -r .nonce "$B" | base64 -d | wc -c) $(jq -r .tag "$B" | base64 -d | wc -c)"

# The peer opens it.
$P open "$B" "$K" >"$T/opened"
expect_eq "payload keys" \
  '["base_revision","changes","created_at","external_records","high_watermark","memory_entries","schema","source_device_id"]' \
  "$(jq -c keys "$T/opened")"
run sync status
expect_eq "source device" "$(field .state.device_id)" "$(jq -c .source_device_id "$T/opened")"
expect_eq "memory entries" "[\"Alpha\",\"Beta\",\"legacy-metadata-$HASH\",\"research\",true]" \
  "$(jq -c '[.memory_entries[0].title, .memory_entries[1].title, .memory_entries[2].id,
             .memory_entries[2].kind,
             (.memory_entries[2].body | contains("orvanel.legacy-metadata-record.v1"))]' "$T/opened")"
expect_eq "external records" "[\"$R\"]" "$(jq -c '.external_records | keys' "$T/opened")"
expect_eq "record bytes" "$R" "$(jq -r ".external_records[\"$R\"]" "$T/opened" | base64 -d | sha256sum | cut -d' ' -f1)"
expect_eq "portable source" "[[false,0,\"$R\"]]" \
  "$(jq -c '[.changes[0].session.messages[].blocks[].payload.source? // empty
             | [has("path"), .offset, .sha256]]' "$T/opened")"
expect_eq "no local path" 0 "$(sed 's|\\/|/|g' "$T/opened" | grep -c "$T" || true)"
expect_eq "content digest" "$(jq -r .changes[0].content_digest "$T/opened")" \
  "$(jq -c .changes[0].session "$T/opened" | sed 's|/|\\/|g' | tr -d '\n' | sha256sum | cut -d' ' -f1)"
run sync export "$T/keys/b1b.sync" --key-file "$K"
expect_eq "another nonce" false "$(jq -n --slurpfile a "$B" --slurpfile b "$T/keys/b1b.sync" '$a[0].nonce == $b[0].nonce')"
expect_eq "same changes" "$(jq -c .changes "$T/opened")" "$($P open "$T/keys/b1b.sync" "$K" | jq -c .changes)"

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

finish knowledge_sync
