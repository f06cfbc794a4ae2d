// The stored rows of a collection's source and the position they were read at.
#include "knowledge/store/collection_source_rows.h"

#include <memory>
#include <string_view>
#include <utility>

#include "knowledge/store/json_each_list.h"

namespace orvanel::knowledge {
namespace {

// Keeps three kinds of source rows per path, along with the position they were read at and an
// optional leaves text. Lookups by row id, owner or id share one select over a JSON list, while
// rowidsWithin steps through ranges itself. Changes pass through update, which removes and then
// writes each kind and stores the position last; replace is a clear followed by an update that
// removes nothing. No method opens a transaction, so a caller that needs rows and position to
// change together must hold one. Kinds are stored as the enum's numbers, so renumbering the enum
// would misread existing rows.
SQLiteValue kindValue(SourceRowKind kind) {
  return SQLiteValue::integer(static_cast<std::int64_t>(kind));
}

// A digest's 32 bytes as four big-endian 64-bit lanes, stored as signed integers.
std::int64_t lane(const std::array<unsigned char, 32>& digest, std::size_t index) {
  // The first byte ends up highest: six zero bytes followed by 01 02 give 258. A first byte of
  // 0x80 or above gives a negative integer with the same bits.
  std::uint64_t value = 0;
  for (std::size_t byte = 0; byte < 8; ++byte) value = (value << 8) | digest[index * 8 + byte];
  return static_cast<std::int64_t>(value);
}

// Reverses lane by filling the eight bytes from last to first: 258 gives six zero bytes, then 01
// 02, and -1 gives eight bytes of 0xff. The index must be 0 to 3, or the write runs past the
// array.
void setLane(std::array<unsigned char, 32>& digest, std::size_t index, std::int64_t stored) {
  auto value = static_cast<std::uint64_t>(stored);
  for (std::size_t byte = 8; byte-- > 0;) {
    digest[index * 8 + byte] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

KnowledgeResult<std::optional<std::string>> CollectionSourceRows::position(
    const std::string& path) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT position FROM collection_source_positions WHERE path=?", {SQLiteValue::text(path)});
  if (!rows) return rows.error();
  // A path without a row gives no value, while a stored empty position comes back as an empty
  // string.
  if (rows.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(rows.value().front().string("position"));
}

KnowledgeResult<std::optional<std::string>> CollectionSourceRows::leaves(const std::string& path) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT leaves FROM collection_source_leaves WHERE path=?", {SQLiteValue::text(path)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<std::string>();
  // Taken once: the text runs to hundreds of kilobytes.
  std::string text = rows.value().front().string("leaves");
  // Unlike a position, an empty text counts as none. This agrees with writePosition, which deletes
  // the row when given an empty text.
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

KnowledgeResult<std::vector<std::int64_t>> CollectionSourceRows::rowidsWithin(
    const std::string& path, SourceRowKind kind,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  // Stepped by hand: a range may hold thousands of rows, and a row object per integer
  // would cost more than the query.
  KnowledgeResult<sqlite3_stmt*> cached = database_.cachedStatement(
      "SELECT row_id FROM collection_source_rows WHERE path=? AND kind=? AND row_id BETWEEN ? "
      "AND ? ORDER BY row_id");
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  // The statement belongs to the connection's cache, so it is reset and not finalized, on error
  // returns too. Left in the middle of a step it could keep a read open.
  const std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)> resetOnExit(
      statement, [](sqlite3_stmt* used) {
        sqlite3_reset(used);
        sqlite3_clear_bindings(used);
      });
  std::vector<std::int64_t> found;
  // Ranges are searched one by one in the given order, both ends included. Row ids ascend only
  // within a range, and overlapping ranges repeat them: {3,5} and {5,7} return row 5 twice if it
  // is stored. A range whose first is above its last finds nothing.
  for (const auto& [first, last] : ranges) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // range after the first depends on this.
    sqlite3_reset(statement);
    if (sqlite3_bind_text64(statement, 1, path.data(), path.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(kind)) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 3, first) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 4, last) != SQLITE_OK) {
      return SQLiteDatabase::errorOf(sqlite3_db_handle(statement));
    }
    for (;;) {
      const int stepped = sqlite3_step(statement);
      if (stepped == SQLITE_DONE) break;
      if (stepped != SQLITE_ROW) return SQLiteDatabase::errorOf(sqlite3_db_handle(statement));
      found.push_back(sqlite3_column_int64(statement, 0));
    }
  }
  return found;
}

KnowledgeResult<std::vector<SourceRow>> CollectionSourceRows::select(std::string_view column,
                                                                     const std::string& path,
                                                                     SourceRowKind kind,
                                                                     const std::string& list) {
  // Named explicitly: without statistics SQLite would rather walk every row of the kind in
  // the primary key than look owners and ids up in their own indexes.
  const std::string index = column == "row_id"
                                ? std::string()
                                : " INDEXED BY collection_source_rows_" + std::string(column);
  // A column name cannot be a bound parameter, so it is spliced into the text and must come from
  // code; the callers here pass three literals. The list is one bound value, so its length does
  // not alter the SQL and the cached statement can be reused. INDEXED BY fails the query when the
  // named index does not exist, so the owner and id indexes must keep their names.
  const std::string sql = "SELECT row_id,owner,id,time,d0,d1,d2,d3 FROM collection_source_rows" +
                          index + " WHERE path=? AND kind=? AND " + std::string(column) +
                          " IN (SELECT value FROM json_each(?))";
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.queryCached(
      sql, {SQLiteValue::text(path), kindValue(kind), SQLiteValue::text(list)});
  if (!rows) return rows.error();
  std::vector<SourceRow> found;
  found.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) {
    SourceRow entry;
    entry.rowid = row.int64("row_id");
    entry.owner = row.string("owner");
    entry.id = row.string("id");
    entry.time = row.int64("time");
    // The lanes must be read in the order write stores them: d0 holds bytes 0 to 7 and d3 holds
    // bytes 24 to 31.
    setLane(entry.digest, 0, row.int64("d0"));
    setLane(entry.digest, 1, row.int64("d1"));
    setLane(entry.digest, 2, row.int64("d2"));
    setLane(entry.digest, 3, row.int64("d3"));
    found.push_back(std::move(entry));
  }
  // The query has no ORDER BY, and listed values without a row are simply missing, so callers must
  // match entries by their fields and not by position in the list.
  return found;
}

KnowledgeResult<std::vector<SourceRow>> CollectionSourceRows::byRowids(
    const std::string& path, SourceRowKind kind, const std::vector<std::int64_t>& rowids) {
  // An empty list could match nothing, so it is answered without a query. The other two lookups do
  // the same.
  if (rowids.empty()) return std::vector<SourceRow>();
  return select("row_id", path, kind, jsonEachList(rowids));
}

KnowledgeResult<std::vector<SourceRow>> CollectionSourceRows::byOwners(
    const std::string& path, SourceRowKind kind, const std::vector<std::string>& owners) {
  if (owners.empty()) return std::vector<SourceRow>();
  return select("owner", path, kind, jsonEachList(owners));
}

KnowledgeResult<std::vector<SourceRow>> CollectionSourceRows::byIds(
    const std::string& path, SourceRowKind kind, const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<SourceRow>();
  return select("id", path, kind, jsonEachList(ids));
}

KnowledgeStatus CollectionSourceRows::write(const std::string& path, SourceRowKind kind,
                                            const std::vector<SourceRow>& rows) {
  for (const SourceRow& row : rows) {
    // A row that conflicts with a stored one replaces it whole, so a changed source row can be
    // written without being removed first. A failure stops at that row and leaves the earlier ones
    // to the caller's transaction.
    if (KnowledgeStatus done = database_.executeCached(
            "INSERT OR REPLACE INTO "
            "collection_source_rows(path,kind,row_id,owner,id,time,d0,d1,d2,d3) "
            "VALUES(?,?,?,?,?,?,?,?,?,?)",
            {SQLiteValue::text(path), kindValue(kind), SQLiteValue::integer(row.rowid),
             SQLiteValue::text(row.owner), SQLiteValue::text(row.id),
             SQLiteValue::integer(row.time), SQLiteValue::integer(lane(row.digest, 0)),
             SQLiteValue::integer(lane(row.digest, 1)), SQLiteValue::integer(lane(row.digest, 2)),
             SQLiteValue::integer(lane(row.digest, 3))});
        !done) {
      return done;
    }
  }
  return {};
}

KnowledgeStatus CollectionSourceRows::remove(const std::string& path, SourceRowKind kind,
                                             const std::vector<std::int64_t>& rowids) {
  if (rowids.empty()) return {};
  // Row ids that are not stored are passed over without an error, and the number of deleted rows
  // is not reported.
  return database_.execute(
      "DELETE FROM collection_source_rows WHERE path=? AND kind=? AND row_id IN "
      "(SELECT value FROM json_each(?))",
      {SQLiteValue::text(path), kindValue(kind), SQLiteValue::text(jsonEachList(rowids))});
}

KnowledgeStatus CollectionSourceRows::writePosition(const std::string& path,
                                                    const std::string& position,
                                                    const std::optional<std::string>& leaves) {
  if (KnowledgeStatus done = database_.execute(
          "INSERT OR REPLACE INTO collection_source_positions(path,position) VALUES(?,?)",
          {SQLiteValue::text(path), SQLiteValue::text(position)});
      !done) {
    return done;
  }
  // `leaves` has three cases: no value keeps the stored text, an empty text deletes it, and other
  // text becomes the stored one.
  if (!leaves) return {};
  if (leaves->empty()) {
    return database_.execute("DELETE FROM collection_source_leaves WHERE path=?",
                             {SQLiteValue::text(path)});
  }
  // Updated in place where a text is stored: a text of the same length (one leaf's digest
  // changed) rewrites only the pages that differ, where a replacement would free and write
  // the whole chain.
  if (KnowledgeStatus done = database_.execute(
          "UPDATE collection_source_leaves SET leaves=? WHERE path=?",
          {SQLiteValue::text(*leaves), SQLiteValue::text(path)});
      !done) {
    return done;
  }
  // SQLite counts a matched row as changed even when the new text equals the old, so 0 means that
  // the path has no row yet. The count belongs to the latest statement, so nothing may run between
  // the update and this test.
  if (database_.changes() > 0) return {};
  return database_.execute("INSERT INTO collection_source_leaves(path,leaves) VALUES(?,?)",
                           {SQLiteValue::text(path), SQLiteValue::text(*leaves)});
}

KnowledgeStatus CollectionSourceRows::replace(const std::string& path, const SourceRows& rows,
                                              const std::string& position,
                                              const std::string& leaves) {
  // Clearing first drops stored rows that are absent from `rows`, which writing alone would leave
  // behind.
  if (KnowledgeStatus done = clear(path); !done) return done;
  // The string becomes an optional that holds a value, so an empty text here means no leaves and
  // never "keep the stored ones".
  return update(path, SourceRowids{}, rows, position, leaves);
}

KnowledgeStatus CollectionSourceRows::update(const std::string& path, const SourceRowids& removed,
                                             const SourceRows& rows, const std::string& position,
                                             const std::optional<std::string>& leaves) {
  // The entries hold references to the arguments' lists, so no rows are copied for the loop.
  const struct {
    SourceRowKind kind;
    const std::vector<std::int64_t>& removed;
    const std::vector<SourceRow>& written;
  } kinds[] = {{SourceRowKind::kMessage, removed.messages, rows.messages},
               {SourceRowKind::kPart, removed.parts, rows.parts},
               {SourceRowKind::kSession, removed.sessions, rows.sessions}};
  for (const auto& kind : kinds) {
    // Removing before writing lets a row id appear in both lists: the old row goes and the new one
    // stays. In the opposite order the new row would be lost.
    if (KnowledgeStatus done = remove(path, kind.kind, kind.removed); !done) return done;
    if (KnowledgeStatus done = write(path, kind.kind, kind.written); !done) return done;
  }
  // Reached only when all three kinds are done, so an error above leaves the stored position as it
  // was.
  return writePosition(path, position, leaves);
}

KnowledgeStatus CollectionSourceRows::clear(const std::string& path) {
  // Covers all three tables, so that afterwards position and leaves both report no value for the
  // path. A path with nothing stored passes through without an error.
  if (KnowledgeStatus done = database_.execute("DELETE FROM collection_source_rows WHERE path=?",
                                               {SQLiteValue::text(path)});
      !done) {
    return done;
  }
  if (KnowledgeStatus done = database_.execute(
          "DELETE FROM collection_source_positions WHERE path=?", {SQLiteValue::text(path)});
      !done) {
    return done;
  }
  return database_.execute("DELETE FROM collection_source_leaves WHERE path=?",
                           {SQLiteValue::text(path)});
}

}  // namespace orvanel::knowledge
