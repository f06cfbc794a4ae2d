"""What a knowledge store holds: whether its structure is sound, and a digest of every
committed row that a crash must neither lose nor duplicate. Times of day (indexed_at,
recorded_at) are left out: two clean runs differ there.

The store is read through the SQLite library the sqlite3 program uses, in this process: a
check reads a store with some fifteen statements at every point of a sweep, and a program
started for each would cost more than the runs under test."""
import hashlib
import sqlite3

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


def _text(value):
    return "" if value is None else str(value)


def statements(database, sqls):
    """Each statement's answer, run in turn on one connection as the sqlite3 program runs
    it: its rows one a line, columns split by "|", or "sqlite3 failed: " and why. Each
    statement commits on its own; text that is not UTF-8 reads with replacement marks."""
    answers = []
    connection = sqlite3.connect(database, timeout=0, isolation_level=None)
    connection.text_factory = lambda raw: raw.decode("utf-8", "replace")
    try:
        for sql in sqls:
            try:
                rows = connection.execute(sql).fetchall()
            except sqlite3.Error as problem:
                answers.append("sqlite3 failed: %s" % problem)
                continue
            answers.append("".join("|".join(map(_text, row)) + "\n" for row in rows))
    finally:
        connection.close()
    return answers


def sqlite(database, sql):
    return statements(database, [sql])[0]


def committed_rows(database):
    """{table: "ROWS rows sha256:DIGEST"} over every committed row."""
    state = {}
    answers = statements(database, list(_COMMITTED.values()))
    for name, rows in zip(_COMMITTED, answers):
        count = rows.count("\n")
        state[name] = "%d rows sha256:%s" % (count, hashlib.sha256(rows.encode()).hexdigest()[:16])
    return state


def structure_problems(database):
    """Empty when the store's pages, foreign keys and full-text index are sound."""
    problems = []
    integrity, foreign, full_text, counts = (answer.strip() for answer in statements(database, [
        "pragma integrity_check",
        "pragma foreign_key_check",
        "insert into messages_fts(messages_fts) values('integrity-check')",
        "select (select count(*) from messages_fts), (select count(*) from message_fts_rows)"]))
    if integrity != "ok":
        problems.append("integrity_check: " + integrity[:300])
    if foreign:
        problems.append("foreign_key_check: " + foreign[:300])
    if full_text:
        problems.append("full-text integrity-check: " + full_text[:300])
    left, _, right = counts.partition("|")
    if left != right:
        problems.append("full-text rows %s but row map %s" % (left, right))
    return problems
