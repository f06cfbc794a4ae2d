// The on-disk format of the knowledge database (index format 9) and `migrate`, which
// brings any supported older store to it in one transaction.
#include "knowledge/store/knowledge_schema.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "base/random_uuid.h"

namespace orvanel::knowledge {
namespace {

constexpr std::string_view kIndexFormat = "9";

// A session title that is still a placeholder, to be repaired by the migration. One text
// for the index that holds such sessions and the statements that look for them: SQLite
// reads the index only for a condition written exactly as the index's.
#define ORVANEL_PLACEHOLDER_TITLE "title = '' OR title LIKE 'text %'"

// The full-text index of messages.text. It keeps no copy of the text: its rowid is the
// message's id, and its columns (and snippets) are read from the messages row.
constexpr std::string_view kCreateMessagesFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5("
    "session_key UNINDEXED, role UNINDEXED, timestamp UNINDEXED, text, "
    "content='messages', content_rowid='id', "
    "tokenize='unicode61 remove_diacritics 2')";

// The creation statements, in the order they run. Each declares its columns exactly as
// the stored format has them, defaults included, so a new store and an upgraded one agree.
constexpr std::array<std::string_view, 37> kCreationStatements = {
    "CREATE TABLE IF NOT EXISTS source_files ("
    "path TEXT PRIMARY KEY, provider TEXT NOT NULL, session_key TEXT NOT NULL, "
    "size INTEGER NOT NULL, modified REAL NOT NULL, parser_version INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS provider_sources ("
    "path TEXT PRIMARY KEY, provider TEXT NOT NULL, size INTEGER NOT NULL, modified REAL NOT NULL, "
    "fingerprint TEXT NOT NULL DEFAULT '', parser_version INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS sessions ("
    "session_key TEXT PRIMARY KEY, provider TEXT NOT NULL, session_id TEXT NOT NULL, "
    "path TEXT NOT NULL, cwd TEXT NOT NULL, started_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "title TEXT NOT NULL, message_count INTEGER NOT NULL, block_count INTEGER NOT NULL DEFAULT 0)",

    "CREATE INDEX IF NOT EXISTS sessions_updated ON sessions(updated_at DESC)",

    "CREATE INDEX IF NOT EXISTS sessions_public_id ON sessions(session_id)",

    // Holds only the sessions whose title is still a placeholder (none, once titles are
    // repaired), so the check every open makes for them reads an empty index, not the table.
    "CREATE INDEX IF NOT EXISTS sessions_placeholder_title ON sessions(session_key) "
    "WHERE " ORVANEL_PLACEHOLDER_TITLE,

    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY, "
    "session_key TEXT NOT NULL REFERENCES sessions(session_key) ON DELETE CASCADE, "
    "message_id TEXT NOT NULL DEFAULT '', parent_message_id TEXT NOT NULL DEFAULT '', "
    "ordinal INTEGER NOT NULL, timestamp TEXT NOT NULL, role TEXT NOT NULL, "
    "model TEXT NOT NULL DEFAULT '', blocks_json TEXT NOT NULL DEFAULT '[]', text TEXT NOT NULL, "
    "UNIQUE(session_key, ordinal))",

    "CREATE TABLE IF NOT EXISTS blocks ("
    "id INTEGER PRIMARY KEY, "
    "session_key TEXT NOT NULL REFERENCES sessions(session_key) ON DELETE CASCADE, "
    "message_ordinal INTEGER NOT NULL, block_ordinal INTEGER NOT NULL, kind TEXT NOT NULL, "
    "text TEXT NOT NULL, name TEXT NOT NULL, call_id TEXT NOT NULL, payload_json TEXT NOT NULL, "
    "UNIQUE(session_key, message_ordinal, block_ordinal))",

    "CREATE TABLE IF NOT EXISTS session_lineage ("
    "session_key TEXT PRIMARY KEY REFERENCES sessions(session_key) ON DELETE CASCADE, "
    "parent_session_id TEXT NOT NULL, fork_point_ordinal INTEGER, metadata_json TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS lineage_parent ON session_lineage(parent_session_id)",

    "CREATE TABLE IF NOT EXISTS session_origins ("
    "session_key TEXT PRIMARY KEY REFERENCES sessions(session_key) ON DELETE CASCADE, "
    "origin_device_id TEXT NOT NULL, origin_session_key TEXT NOT NULL, "
    "origin_session_id TEXT NOT NULL, UNIQUE(origin_device_id, origin_session_key))",

    "CREATE TABLE IF NOT EXISTS change_log ("
    "revision INTEGER PRIMARY KEY AUTOINCREMENT, session_key TEXT NOT NULL, "
    "session_id TEXT NOT NULL, "
    "operation TEXT NOT NULL CHECK(operation IN ('upsert','delete')), recorded_at TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS change_log_session ON change_log(session_key, revision)",

    "CREATE TABLE IF NOT EXISTS sync_cursors ("
    "peer_device_id TEXT PRIMARY KEY, last_revision INTEGER NOT NULL, imported_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS sync_import_commits ("
    "import_id TEXT PRIMARY KEY, committed_at TEXT NOT NULL)",

    kCreateMessagesFts,

    "CREATE TABLE IF NOT EXISTS message_fts_rows ("
    "fts_rowid INTEGER PRIMARY KEY, session_key TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS message_fts_rows_session ON message_fts_rows(session_key)",

    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS imported_session_metadata ("
    "record_hash TEXT PRIMARY KEY, provider TEXT NOT NULL, session_id TEXT NOT NULL, "
    "record_kind TEXT NOT NULL, parent_provider TEXT NOT NULL, parent_session_id TEXT NOT NULL, "
    "title TEXT NOT NULL, value TEXT NOT NULL, payload_json TEXT NOT NULL, "
    "recorded_at TEXT NOT NULL, source_digest TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS imported_session_metadata_identity "
    "ON imported_session_metadata(provider, session_id, record_kind)",

    "CREATE TABLE IF NOT EXISTS imported_session_order ("
    "record_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL, record_kind TEXT NOT NULL, "
    "recorded_at TEXT NOT NULL, payload_json TEXT NOT NULL, source_digest TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS imported_session_order_session "
    "ON imported_session_order(session_id, recorded_at)",

    "CREATE TABLE IF NOT EXISTS imported_projects ("
    "record_hash TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, "
    "path TEXT NOT NULL, status TEXT NOT NULL, payload_json TEXT NOT NULL, "
    "recorded_at TEXT NOT NULL, source_digest TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS imported_projects_path ON imported_projects(path)",

    "CREATE TABLE IF NOT EXISTS imported_work_records ("
    "record_hash TEXT PRIMARY KEY, work_id TEXT NOT NULL, project_path TEXT NOT NULL, "
    "title TEXT NOT NULL, body TEXT NOT NULL, status TEXT NOT NULL, payload_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, source_digest TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS imported_work_project "
    "ON imported_work_records(project_path, updated_at DESC)",

    "CREATE TABLE IF NOT EXISTS imported_work_diffs ("
    "record_hash TEXT PRIMARY KEY, diff_id TEXT NOT NULL, repository_path TEXT NOT NULL, "
    "absolute_path TEXT NOT NULL, relative_path TEXT NOT NULL, session_id TEXT NOT NULL, "
    "diff_content TEXT NOT NULL, payload_json TEXT NOT NULL, recorded_at TEXT NOT NULL, "
    "source_digest TEXT NOT NULL)",

    "CREATE INDEX IF NOT EXISTS imported_work_diffs_repo "
    "ON imported_work_diffs(repository_path, relative_path, recorded_at DESC)",

    "CREATE INDEX IF NOT EXISTS imported_work_diffs_session "
    "ON imported_work_diffs(session_id, recorded_at DESC)",

    "CREATE TABLE IF NOT EXISTS legacy_metadata_imports ("
    "source_digest TEXT PRIMARY KEY, records_digest TEXT NOT NULL, source_kind TEXT NOT NULL, "
    "record_count INTEGER NOT NULL, imported_at TEXT NOT NULL)",

    // The digest of the source rows a collection's session was read from; a session
    // without one is written again by the next read of its collection.
    "CREATE TABLE IF NOT EXISTS provider_session_digests ("
    "session_key TEXT PRIMARY KEY REFERENCES sessions(session_key) ON DELETE CASCADE, "
    "digest TEXT NOT NULL)",

    // The rows of a collection's source database as the collection was last read: each by
    // its kind and row id, with its owner (a message's session, a part's message), its id,
    // its order time and the four 64-bit lanes of its digest.
    "CREATE TABLE IF NOT EXISTS collection_source_rows ("
    "path TEXT NOT NULL, kind INTEGER NOT NULL, row_id INTEGER NOT NULL, owner TEXT NOT NULL, "
    "id TEXT NOT NULL, time INTEGER NOT NULL, d0 INTEGER NOT NULL, d1 INTEGER NOT NULL, "
    "d2 INTEGER NOT NULL, d3 INTEGER NOT NULL, PRIMARY KEY (path, kind, row_id)) WITHOUT ROWID",

    "CREATE INDEX IF NOT EXISTS collection_source_rows_owner "
    "ON collection_source_rows(path, kind, owner)",

    "CREATE INDEX IF NOT EXISTS collection_source_rows_id ON collection_source_rows(path, kind, id)",

    // Where a collection's source stood when its rows above were read.
    "CREATE TABLE IF NOT EXISTS collection_source_positions ("
    "path TEXT PRIMARY KEY, position TEXT NOT NULL)",

    // Leaf digests of a collection's source, apart from its position: large, read only
    // when the source's log cannot tell what changed, and written only when taken anew,
    // never with every position.
    "CREATE TABLE IF NOT EXISTS collection_source_leaves ("
    "path TEXT PRIMARY KEY, leaves TEXT NOT NULL)",
};

struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view statement;
};

// Columns that older stores lack, added in this order.
constexpr std::array<AddedColumn, 7> kAddedColumns = {{
    {"source_files", "parser_version",
     "ALTER TABLE source_files ADD COLUMN parser_version INTEGER NOT NULL DEFAULT 0"},
    {"provider_sources", "fingerprint",
     "ALTER TABLE provider_sources ADD COLUMN fingerprint TEXT NOT NULL DEFAULT ''"},
    {"messages", "message_id",
     "ALTER TABLE messages ADD COLUMN message_id TEXT NOT NULL DEFAULT ''"},
    {"messages", "parent_message_id",
     "ALTER TABLE messages ADD COLUMN parent_message_id TEXT NOT NULL DEFAULT ''"},
    {"messages", "model", "ALTER TABLE messages ADD COLUMN model TEXT NOT NULL DEFAULT ''"},
    {"messages", "blocks_json",
     "ALTER TABLE messages ADD COLUMN blocks_json TEXT NOT NULL DEFAULT '[]'"},
    {"sessions", "block_count",
     "ALTER TABLE sessions ADD COLUMN block_count INTEGER NOT NULL DEFAULT 0"},
}};

// The metadata row recording the last full check of the schema: "<schema version>
// <format fingerprint>". SQLite raises the schema version with every change of the schema
// by any program, and the fingerprint changes with this program's format, so while both
// match, the names and columns checked then are still there.
constexpr std::string_view kVerifiedFormatKey = "format_verified_at";

// FNV-1a over the creation statements and the added columns: the format a record names.
constexpr std::uint64_t formatFingerprint() {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](std::string_view text) {
    for (char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    hash ^= 0xff;  // a separator no statement contains
    hash *= 1099511628211ull;
  };
  for (std::string_view statement : kCreationStatements) add(statement);
  for (const AddedColumn& added : kAddedColumns) add(added.statement);
  return hash;
}

// Worked out by the compiler: every open compares with it.
constexpr std::uint64_t kFormatFingerprint = formatFingerprint();

std::string verifiedFormatRecord(std::int64_t schemaVersion) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string fingerprint(16, '0');
  std::uint64_t value = kFormatFingerprint;
  for (std::size_t i = fingerprint.size(); i-- > 0; value >>= 4)
    fingerprint[i] = kDigits[value & 0xf];
  return std::to_string(schemaVersion) + " " + fingerprint;
}

constexpr std::string_view kCountBlocks =
    "UPDATE sessions SET block_count = "
    "(SELECT count(*) FROM blocks WHERE blocks.session_key = sessions.session_key)";

// Format 3 stored messages without ids and without blocks.
constexpr std::string_view kFormat3MessageIds =
    "UPDATE messages SET message_id = session_key || ':' || ordinal WHERE message_id = ''";
constexpr std::string_view kFormat3Blocks =
    "INSERT OR IGNORE INTO blocks"
    "(session_key, message_ordinal, block_ordinal, kind, text, name, call_id, payload_json) "
    "SELECT session_key, ordinal, 0, 'text', text, '', '', '' FROM messages";

constexpr std::string_view kBackfillFtsRows =
    "INSERT OR IGNORE INTO message_fts_rows(fts_rowid, session_key) "
    "SELECT rowid, session_key FROM messages_fts";

// Formats 3 to 8 kept a second copy of every message's text inside the full-text table,
// under rowids of its own, and a second index on blocks identical to the one its unique
// key makes. The index is rebuilt from the messages themselves, under their ids, and the
// mapping rows follow the new rowids.
constexpr std::array<std::string_view, 6> kExternalTextSteps = {
    "DROP INDEX IF EXISTS blocks_session",
    "DROP TABLE messages_fts",
    kCreateMessagesFts,
    "INSERT INTO messages_fts(messages_fts) VALUES('rebuild')",
    "DELETE FROM message_fts_rows",
    "INSERT INTO message_fts_rows(fts_rowid, session_key) SELECT id, session_key FROM messages",
};

constexpr std::string_view kSeedChangeLog =
    "INSERT INTO change_log(session_key, session_id, operation, recorded_at) "
    "SELECT session_key, session_id, 'upsert', ? FROM sessions";

// Placeholder titles ('' or "text ...") take the first user block that is not injected
// context, flattened to one line and cut to 120 code points; else the session id. The
// prefixes are matched with "_" escaped, so each is a true prefix test.
constexpr std::string_view kRepairTitles =
    "UPDATE sessions SET title = COALESCE(("
    "SELECT substr(replace(replace(b.text, char(10), ' '), char(13), ' '), 1, 120) "
    "FROM blocks b JOIN messages m "
    "ON m.session_key = b.session_key AND m.ordinal = b.message_ordinal "
    "WHERE b.session_key = sessions.session_key AND m.role = 'user' AND b.text <> '' "
    "AND b.text NOT LIKE '# AGENTS.md instructions%' ESCAPE '\\' "
    "AND b.text NOT LIKE '<environment\\_context>%' ESCAPE '\\' "
    "AND b.text NOT LIKE '<permissions instructions>%' ESCAPE '\\' "
    "AND b.text NOT LIKE '<recommended\\_plugins>%' ESCAPE '\\' "
    "AND b.text NOT LIKE '<apps\\_instructions>%' ESCAPE '\\' "
    "ORDER BY b.message_ordinal, b.block_ordinal LIMIT 1), session_id) "
    "WHERE " ORVANEL_PLACEHOLDER_TITLE;

// A version-4 UUID from 16 random bytes, lowercase 8-4-4-4-12.
KnowledgeResult<std::string> randomDeviceId() {
  std::optional<std::string> id = randomUuid();
  if (!id) {
    return KnowledgeError{codes::kKnowledgeFailed,
                          "Could not read random bytes for the device identity"};
  }
  return std::move(*id);
}

}  // namespace

KnowledgeResult<bool> KnowledgeSchema::columnExists(std::string_view table,
                                                    std::string_view column) {
  // The table name is one of the fixed names above, never outside input.
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_.query("PRAGMA table_info(" + std::string(table) + ")");
  if (!rows) return rows.error();
  for (const SQLiteRow& row : rows.value()) {
    if (row.string("name") == column) return true;
  }
  return false;
}

KnowledgeSchema::Reading KnowledgeSchema::read() {
  // Every run that opens the store asks this, so it reads in one transaction with one
  // statement per kind of fact rather than one per table, column and key; the names and
  // columns only when the schema changed since the format was last verified.
  Reading reading;
  KnowledgeResult<bool> current =
      database_.readTransaction([&]() -> KnowledgeResult<bool> { return readCurrent(reading); });
  reading.current = current && current.value();
  return reading;
}

KnowledgeResult<bool> KnowledgeSchema::readCurrent(Reading& reading) {
  KnowledgeResult<std::int64_t> schemaVersion = database_.integer("PRAGMA schema_version");
  if (!schemaVersion) return schemaVersion.error();
  reading.schemaVersion = schemaVersion.value();
  // The table holds a handful of rows: reading them all compiles to a plain scan, where
  // a list of keys would first build a lookup table of its own.
  KnowledgeResult<std::vector<SQLiteRow>> keys = database_.query("SELECT key, value FROM metadata");
  if (!keys) return keys.error();
  std::map<std::string, std::string> values;
  for (const SQLiteRow& row : keys.value()) values.emplace(row.string("key"), row.string("value"));
  const auto record = values.find(std::string(kVerifiedFormatKey));
  reading.verifiedFormatRecorded =
      record != values.end() && record->second == verifiedFormatRecord(reading.schemaVersion);
  if (!reading.verifiedFormatRecorded) {
    KnowledgeResult<bool> whole = hasEveryNameAndColumn();
    if (!whole || !whole.value()) return whole;
  }
  if (!values.contains("device_id") || !values.contains("sync_log_initialized")) return false;
  if (const auto format = values.find("index_format");
      format == values.end() || format->second != kIndexFormat) {
    return false;
  }
  KnowledgeResult<std::vector<SQLiteRow>> placeholders =
      database_.query("SELECT 1 FROM sessions WHERE " ORVANEL_PLACEHOLDER_TITLE " LIMIT 1");
  if (!placeholders) return placeholders.error();
  return placeholders.value().empty();
}

KnowledgeResult<bool> KnowledgeSchema::hasEveryNameAndColumn() {
  KnowledgeResult<std::vector<SQLiteRow>> named = database_.query("SELECT name FROM sqlite_master");
  if (!named) return named.error();
  std::set<std::string> names;
  for (const SQLiteRow& row : named.value()) names.insert(row.string("name"));
  constexpr std::string_view kNamed = "IF NOT EXISTS ";
  for (std::string_view statement : kCreationStatements) {
    const std::size_t at = statement.find(kNamed);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = statement.substr(at + kNamed.size());
    if (!names.contains(std::string(rest.substr(0, rest.find_first_of(" ("))))) return false;
  }
  std::map<std::string_view, std::set<std::string>> columns;
  for (const AddedColumn& added : kAddedColumns) {
    auto [table, unread] = columns.try_emplace(added.table);
    if (unread) {
      // The table name is one of the fixed names above, never outside input.
      KnowledgeResult<std::vector<SQLiteRow>> rows =
          database_.query("PRAGMA table_info(" + std::string(added.table) + ")");
      if (!rows) return rows.error();
      for (const SQLiteRow& row : rows.value()) table->second.insert(row.string("name"));
    }
    if (!table->second.contains(std::string(added.column))) return false;
  }
  return true;
}

KnowledgeStatus KnowledgeSchema::recordVerifiedFormat() {
  KnowledgeResult<std::int64_t> schemaVersion = database_.integer("PRAGMA schema_version");
  if (!schemaVersion) return schemaVersion.error();
  return database_.execute("INSERT OR REPLACE INTO metadata(key, value) VALUES(?, ?)",
                           {SQLiteValue::text(std::string(kVerifiedFormatKey)),
                            SQLiteValue::text(verifiedFormatRecord(schemaVersion.value()))});
}

KnowledgeStatus KnowledgeSchema::migrate(Duration holdUnderLock) {
  const Reading reading = read();
  if (reading.current) {
    if (!reading.verifiedFormatRecorded) {
      // Recorded only while the schema is still the one just verified, and only when the
      // write lock is free at once: the record saves later runs a read, and a run must not
      // queue for the lock for it. Its failure changes nothing else, so it is not reported.
      (void)database_.writeTransactionWithoutWaiting([&]() -> KnowledgeStatus {
        KnowledgeResult<std::int64_t> schemaVersion = database_.integer("PRAGMA schema_version");
        if (!schemaVersion) return schemaVersion.error();
        if (schemaVersion.value() != reading.schemaVersion) return {};
        return recordVerifiedFormat();
      });
    }
    return {};
  }
  return database_.writeTransaction([this, holdUnderLock]() -> KnowledgeStatus {
    if (holdUnderLock > Duration(0)) database_.clock().sleepFor(holdUnderLock);
    // Runs opening a new store at once all find it wanting and queue for the lock; the
    // first one's migration leaves the others nothing to do, so each looks again under the
    // lock and holds it only for that look.
    Reading locked;
    KnowledgeResult<bool> current = readCurrent(locked);
    if (current && current.value()) {
      if (locked.verifiedFormatRecorded) return {};
      return recordVerifiedFormat();
    }
    for (std::string_view statement : kCreationStatements) {
      if (KnowledgeStatus done = database_.execute(statement); !done) return done;
    }
    // Leaf digests kept beside the position (an older store) move to their own table, so
    // that writing a position no longer rewrites them.
    KnowledgeResult<bool> leavesBeside = columnExists("collection_source_positions", "leaves");
    if (!leavesBeside) return leavesBeside.error();
    if (leavesBeside.value()) {
      for (std::string_view statement :
           {"INSERT OR REPLACE INTO collection_source_leaves(path, leaves) "
            "SELECT path, leaves FROM collection_source_positions WHERE leaves <> ''",
            "ALTER TABLE collection_source_positions DROP COLUMN leaves"}) {
        if (KnowledgeStatus done = database_.execute(statement); !done) return done;
      }
    }
    for (const AddedColumn& added : kAddedColumns) {
      KnowledgeResult<bool> exists = columnExists(added.table, added.column);
      if (!exists) return exists.error();
      if (exists.value()) continue;
      if (KnowledgeStatus done = database_.execute(added.statement); !done) return done;
      if (added.column == "block_count") {
        if (KnowledgeStatus done = database_.execute(kCountBlocks); !done) return done;
      }
    }

    KnowledgeResult<std::optional<std::string>> format = database_.metadata("index_format");
    if (!format) return format.error();
    const std::optional<std::string>& stored = format.value();
    bool upgraded = false;
    if (!stored) {
      if (KnowledgeStatus done =
              database_.execute("INSERT INTO metadata(key, value) VALUES('index_format', ?)",
                                {SQLiteValue::text(std::string(kIndexFormat))});
          !done) {
        return done;
      }
      upgraded = true;
    } else if (*stored == kIndexFormat) {
      // Current format: nothing to upgrade.
    } else if (*stored == "3" || *stored == "4" || *stored == "5" || *stored == "6" ||
               *stored == "7" || *stored == "8") {
      if (*stored == "3") {
        for (std::string_view statement : {kFormat3MessageIds, kFormat3Blocks}) {
          if (KnowledgeStatus done = database_.execute(statement); !done) return done;
        }
      }
      for (std::string_view statement : kExternalTextSteps) {
        if (KnowledgeStatus done = database_.execute(statement); !done) return done;
      }
      if (KnowledgeStatus done =
              database_.execute("UPDATE metadata SET value = ? WHERE key = 'index_format'",
                                {SQLiteValue::text(std::string(kIndexFormat))});
          !done) {
        return done;
      }
      upgraded = true;
    } else {
      return KnowledgeError{codes::kDatabaseFormatUnsupported,
                            "Knowledge index format " + *stored + " cannot be migrated safely"};
    }
    if (upgraded) {
      if (KnowledgeStatus done = database_.execute(kBackfillFtsRows); !done) return done;
    }

    KnowledgeResult<std::optional<std::string>> device = database_.metadata("device_id");
    if (!device) return device.error();
    if (!device.value()) {
      KnowledgeResult<std::string> id = randomDeviceId();
      if (!id) return id.error();
      if (KnowledgeStatus done =
              database_.execute("INSERT INTO metadata(key, value) VALUES('device_id', ?)",
                                {SQLiteValue::text(id.value())});
          !done) {
        return done;
      }
    }

    KnowledgeResult<std::optional<std::string>> seeded = database_.metadata("sync_log_initialized");
    if (!seeded) return seeded.error();
    if (!seeded.value()) {
      if (KnowledgeStatus done =
              database_.execute(kSeedChangeLog, {SQLiteValue::text(database_.now())});
          !done)
        return done;
      if (KnowledgeStatus done = database_.execute(
              "INSERT INTO metadata(key, value) VALUES('sync_log_initialized', '1')");
          !done) {
        return done;
      }
    }

    if (KnowledgeStatus done = database_.execute(kRepairTitles); !done) return done;
    // Last, in the same transaction: the store is now whole at its final schema version.
    return recordVerifiedFormat();
  });
}

#undef ORVANEL_PLACEHOLDER_TITLE

}  // namespace orvanel::knowledge
