# Shared by the carrier benchmarks (sourced after knowledge_bench_lib.sh, with $KEY the sync
# key and $DB the exporting store): an importer in a fresh home of its own, and the floors a
# carrier's export and import are held to, measured on the same bytes:
#   floor export OUT: python3-cryptography cutting the records and the messages (read back
#     with sqlite3) into 3 MiB chunks, Base64 in the part JSON, sealed with AESGCM, each file
#     written and fsynced;
#   floor import DIR: bench/sync_import_floor (C++, OpenSSL, built beside the engine) reading,
#     hashing (SHA-256), opening and decoding every part of DIR once, and writing each
#     external record once into a file of its own, synced (an import stages and syncs every
#     record before it commits);
#   install_floor DB: sqlite3 loading the exporting store's sessions, messages, blocks and
#     full-text rows into a fresh database DB of the same schema, WAL and synchronous=FULL,
#     in one transaction.
# An empty store of the same format, for the install floor's schema.
ORVANEL_KNOWLEDGE_HOME=$T/empty/k "$E" sync status >/dev/null
# (FTS5's own shadow tables come with its virtual table.)
sqlite3 "$T/empty/k/knowledge.sqlite3" .schema | grep -vE "^CREATE TABLE (sqlite_|'messages_fts_)" >"$T/schema.sql"

importer() {  # importer NAME CMD...: CMD in a fresh home of its own
  local h=$T/imp/$1
  shift
  mkdir -p "$h"
  HOME=$h/home ORVANEL_KNOWLEDGE_HOME=$h/k ORVANEL_AUDIT_PATH=$h/audit.jsonl \
    ORVANEL_CODEX_SESSIONS_ROOT=$h/codex ORVANEL_CLAUDE_PROJECTS_ROOT=$h/claude \
    ORVANEL_GROK_SESSIONS_ROOT=$h/grok ORVANEL_OPENCODE_DATABASE=$h/oc/opencode.db \
    ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$h/ag "$@"
}

floor() {  # floor MODE OUT|DIR: the peer's export or import of the same bytes
  if [ "$1" = import ]; then
    rm -rf "$2.records"
    mkdir -m 700 "$2.records"
    "$(dirname "$E")/../bench/sync_import_floor" "$KEY" "$2" "$2.records"
    return
  fi
  python3 - "$1" "$2" "$KEY" "$DB" "$T/corpus" <<'PY'
import base64, glob, hashlib, json, os, sqlite3, sys, time
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
mode, out, key_path, db, corpus = sys.argv[1:]
key = bytes.fromhex(open(key_path).read().strip())
aad = b"orvanel.sync.envelope.v1"
chunk = 3 * 1024 * 1024
start = time.monotonic()
if mode == "export":
    os.makedirs(out, mode=0o700)
    # Each stream with what its chunks name: a record's file; nothing for the messages.
    def streams():
        for path in sorted(glob.glob(corpus + "/claude/records/*.jsonl")):
            with open(path, "rb") as f:
                record = f.read().split(b"\n")[0]
                yield record, {"record": os.path.basename(path)}
        rows = sqlite3.connect(db).execute("SELECT session_key, ordinal, role, text FROM messages")
        yield b"".join(json.dumps(list(r), separators=(",", ":")).encode() + b"\n" for r in rows), {}
    index = 0
    for data, named in streams():
        for offset in range(0, len(data), chunk):
            part = json.dumps({"schema": "orvanel.sync.part.v2", "carrier_id": "floor", "index": index,
                               "kind": "external_record_chunk",
                               "content": {"offset": offset, **named,
                                           "data_base64": base64.b64encode(data[offset:offset + chunk]).decode()}},
                              separators=(",", ":"), sort_keys=True).encode()
            nonce = os.urandom(12)
            sealed = AESGCM(key).encrypt(nonce, part, aad)
            envelope = json.dumps({"algorithm": "AES-256-GCM", "ciphertext": base64.b64encode(sealed[:-16]).decode(),
                                   "nonce": base64.b64encode(nonce).decode(), "schema": "orvanel.sync.envelope.v1",
                                   "tag": base64.b64encode(sealed[-16:]).decode()}, separators=(",", ":")).encode()
            fd = os.open("%s/part-%06d.orvanel-sync" % (out, index), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.write(fd, envelope)
            os.fsync(fd)
            os.close(fd)
            index += 1
print("%.6f" % (time.monotonic() - start))
PY
}

install_floor() {  # install_floor DB: the same messages into a fresh store of the same schema
  local target=$1 start end
  rm -f "$target" "$target-wal" "$target-shm"
  sqlite3 "$target" <"$T/schema.sql"
  start=$EPOCHREALTIME
  sqlite3 "$target" "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; ATTACH '$DB' AS src;
    BEGIN; INSERT INTO sessions SELECT * FROM src.sessions; INSERT INTO messages SELECT * FROM src.messages;
    INSERT INTO blocks SELECT * FROM src.blocks; INSERT INTO message_fts_rows SELECT * FROM src.message_fts_rows;
    INSERT INTO messages_fts(rowid, session_key, role, timestamp, text)
      SELECT rowid, session_key, role, timestamp, text FROM src.messages_fts; COMMIT;" >/dev/null
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

