"""What a knowledge store holds, read with the sqlite3 program: whether its structure is
sound, and a digest of every committed row that a crash must neither lose nor duplicate.
Times of day (indexed_at, recorded_at) are left out: two clean runs differ there."""
import hashlib
import subprocess

# Each query's rows in a fixed order; a row lost, changed or doubled changes its digest.
_COMMITTED = {
    "sessions": "select session_key, provider, session_id, path, cwd, started_at, updated_at,"
                " title, message_count, block_count from sessions order by session_key",
    "messages": "select session_key, ordinal, message_id, parent_message_id, timestamp, role,"
                " model, blocks_json, hex(text) from messages order by session_key, ordinal",
    "blocks": "select session_key, message_ordinal, block_ordinal, kind, hex(text), name,"
              " call_id, payload_json from blocks order by 1, 2, 3",
    "lineage": "select session_key, parent_session_id, fork_point_ordinal, metadata_json"
               " from session_lineage order by session_key",
    "source_files": "select path, provider, session_key, size, modified, parser_version"
                    " from source_files order by path",
    # A fingerprint names the file's device and inode, which every copy of a case changes.
    "provider_sources": "select path, provider, size, modified, fingerprint <> '', parser_version"
                        " from provider_sources order by path",
    # Sessions whose write failed once are written by the next run, later in the log: the
    # order across sessions may change, no entry may be lost or doubled.
    "change_log": "select operation, session_key, session_id from change_log order by 2, 1, 3",
    "session_digests": "select session_key, digest from provider_session_digests order by 1",
    "full_text": "select session_key, role, timestamp, hex(text) from messages_fts"
                 " order by 1, 3, 4, 2",
    "full_text_rows": "select session_key, count(*) from message_fts_rows group by 1 order by 1",
}


def sqlite(database, sql):
    done = subprocess.run(["sqlite3", "-batch", "-bail", database, sql], capture_output=True,
                          text=True, errors="replace", check=False)
    if done.returncode != 0:
        return "sqlite3 failed: " + done.stderr.strip()
    return done.stdout


def committed_rows(database):
    """{table: "ROWS rows sha256:DIGEST"} over every committed row."""
    state = {}
    for name, sql in _COMMITTED.items():
        rows = sqlite(database, sql)
        count = rows.count("\n")
        state[name] = "%d rows sha256:%s" % (count, hashlib.sha256(rows.encode()).hexdigest()[:16])
    return state


def structure_problems(database):
    """Empty when the store's pages, foreign keys and full-text index are sound."""
    problems = []
    integrity = sqlite(database, "pragma integrity_check").strip()
    if integrity != "ok":
        problems.append("integrity_check: " + integrity[:300])
    foreign = sqlite(database, "pragma foreign_key_check").strip()
    if foreign:
        problems.append("foreign_key_check: " + foreign[:300])
    full_text = sqlite(database, "insert into messages_fts(messages_fts) values('integrity-check')")
    if full_text.strip():
        problems.append("full-text integrity-check: " + full_text.strip()[:300])
    counts = sqlite(database, "select (select count(*) from messages_fts),"
                              " (select count(*) from message_fts_rows)").strip()
    left, _, right = counts.partition("|")
    if left != right:
        problems.append("full-text rows %s but row map %s" % (left, right))
    return problems
