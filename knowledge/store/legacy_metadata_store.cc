// Storing and reading imported legacy metadata.
#include "knowledge/store/legacy_metadata_store.h"

#include <array>
#include <string_view>

#include "base/json_reader.h"
#include "knowledge/model/canonical_json.h"

namespace orvanel::knowledge {
namespace {

// Stores imported legacy metadata in five record tables plus a table of sources, and reads it back
// as JSON objects. Writing goes from a batch through applyLegacyMetadata, where each list passes
// through insertAll with its own statement and binder; importLegacyMetadata runs the same work
// inside a durable transaction. The five listings build SQL and positional values side by side and
// hand them to listRecords, which a RecordShape tells how to name the columns. The memory
// projection takes a stricter path: it walks all five tables and fails as a whole on a payload
// that the listings would merely leave out.
constexpr std::size_t kMaximumProjectedEntries = 100000;

// The payload of a stored row when it is a JSON object or array.
std::optional<Json> legacyPayload(const std::string& text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed) return std::nullopt;
  if (!parsed.value().is_object() && !parsed.value().is_array()) return std::nullopt;
  return std::move(parsed).value();
}

// Binding is by position, so the pointers must come in the order of the statement's column list; a
// swapped pair would still run and store values in the wrong columns. Pointers let the braced list
// refer to the record's strings without copying them into the list. None may be null, since each
// is dereferenced.
std::vector<SQLiteValue> texts(std::initializer_list<const std::string*> values) {
  std::vector<SQLiteValue> bound;
  bound.reserve(values.size());
  for (const std::string* value : values) bound.push_back(SQLiteValue::text(*value));
  return bound;
}

// The id filter: equal, or a LIKE prefix whose pattern characters stay patterns.
void addIdFilter(std::string& sql, std::vector<SQLiteValue>& values, const std::string& id) {
  sql += " WHERE session_id=? OR session_id LIKE ?";
  values.push_back(SQLiteValue::text(id));
  values.push_back(SQLiteValue::text(id + "%"));
}

// Leaves the key out rather than writing an empty string, so a reader of the record must be ready
// for it to be missing.
void putWhenNotEmpty(Json& record, const char* key, const std::string& value) {
  if (!value.empty()) record[key] = value;
}

// The payload of an imported work row: any JSON document, or nothing when it does not parse.
std::optional<Json> importedPayload(const std::string& text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// One answer key of a listed record and the column it comes from; an optional key is left
// out when its column is empty.
struct RecordField {
  const char* key;
  const char* column;
  bool optional = false;
};

// How a listing turns each row into a record: its fields, then the row's payload_json read
// by `payload` under `payloadKey` when it reads.
struct RecordShape {
  // An initializer_list does not own its elements. The array behind it lives as long as the braced
  // expression in the listRecords call, so a shape copied and kept beyond that call would point at
  // dead storage.
  std::initializer_list<RecordField> fields;
  const char* payloadKey;
  std::optional<Json> (*payload)(const std::string&) = legacyPayload;
};

// Records keep the order of the SQL result, and a failed query returns its error with no partial
// list. A payload that cannot be read does not drop the row or fail the listing: the record is
// returned without payloadKey.
KnowledgeResult<std::vector<Json>> listRecords(SQLiteDatabase& database, const std::string& sql,
                                               const std::vector<SQLiteValue>& values,
                                               const RecordShape& shape) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(sql, values);
  if (!rows) return rows.error();
  std::vector<Json> records;
  records.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) {
    Json record = Json::object();
    for (const RecordField& field : shape.fields) {
      if (field.optional) {
        putWhenNotEmpty(record, field.key, row.string(field.column));
      } else {
        record[field.key] = row.string(field.column);
      }
    }
    if (std::optional<Json> payload = shape.payload(row.string("payload_json"))) {
      record[shape.payloadKey] = std::move(*payload);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Inserts each of `records` with `sql`, counting what it inserted and what it met.
template <typename Record, typename Bind>
KnowledgeStatus insertAll(SQLiteDatabase& database, const std::vector<Record>& records,
                          std::string_view sql, Bind bind, LegacyMetadataCommitResult& result,
                          std::int64_t& met) {
  for (const Record& record : records) {
    if (KnowledgeStatus ran = database.executeCached(sql, bind(record)); !ran) return ran.error();
    // The change count belongs to the latest statement, so it has to be read before another one
    // runs. An ignored insert changes no row and adds 0, while an inserted one adds 1; `met` grows
    // by one either way.
    result.imported += database.changes();
    ++met;
  }
  return {};
}

}  // namespace

// Without a path, work of all projects is listed; with one, project_path must equal it exactly.
// Newest updates come first, and record_hash settles equal times so that the same rows are cut off
// by the limit on each run. In SQLite a limit of 0 gives no rows and a negative one removes the
// bound.
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::importedWork(
    const std::optional<std::string>& path, std::int64_t limit) {
  constexpr std::string_view kColumns =
      "SELECT work_id,project_path,title,body,status,payload_json,created_at,updated_at,"
      "record_hash FROM imported_work_records ";
  std::vector<SQLiteValue> values;
  std::string sql(kColumns);
  if (path) {
    sql += "WHERE project_path=? ";
    values.push_back(SQLiteValue::text(*path));
  }
  sql += "ORDER BY updated_at DESC,record_hash LIMIT ?";
  // LIMIT holds the last placeholder in the statement, so its value is pushed after the optional
  // path.
  values.push_back(SQLiteValue::integer(limit));
  return listRecords(database_, sql, values,
                     {{{"id", "work_id"},
                       {"project", "project_path"},
                       {"title", "title"},
                       {"body", "body"},
                       {"status", "status"},
                       {"created_at", "created_at"},
                       {"updated_at", "updated_at"},
                       {"record_hash", "record_hash"}},
                      "annotations",
                      importedPayload});
}

// Opens no transaction of its own, so a caller that wants all or nothing must already hold one;
// otherwise a failure in a later list leaves the earlier lists stored. Running the same batch
// again is harmless to the counts: records already present are ignored and reported as existing.
KnowledgeResult<LegacyMetadataCommitResult> LegacyMetadataStore::applyLegacyMetadata(
    const LegacyMetadataBatch& batch) {
  LegacyMetadataCommitResult result;
  std::int64_t records = 0;
  if (KnowledgeStatus ran = insertAll(
          database_, batch.sessionMetadata,
          "INSERT OR IGNORE INTO imported_session_metadata(record_hash,provider,session_id,"
          "record_kind,parent_provider,parent_session_id,title,value,payload_json,recorded_at,"
          "source_digest) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
          [](const ImportedSessionMetadata& r) {
            return texts({&r.hash, &r.provider, &r.sessionID, &r.kind, &r.parentProvider,
                          &r.parentSessionID, &r.title, &r.value, &r.payloadJSON, &r.recordedAt,
                          &r.sourceDigest});
          },
          result, records);
      !ran) {
    return ran.error();
  }
  if (KnowledgeStatus ran = insertAll(
          database_, batch.sessionOrder,
          "INSERT OR IGNORE INTO imported_session_order(record_hash,session_id,record_kind,"
          "recorded_at,payload_json,source_digest) VALUES(?,?,?,?,?,?)",
          [](const ImportedSessionOrder& r) {
            return texts({&r.hash, &r.sessionID, &r.kind, &r.recordedAt, &r.payloadJSON,
                          &r.sourceDigest});
          },
          result, records);
      !ran) {
    return ran.error();
  }
  if (KnowledgeStatus ran = insertAll(
          database_, batch.projects,
          "INSERT OR IGNORE INTO imported_projects(record_hash,project_id,name,path,status,"
          "payload_json,recorded_at,source_digest) VALUES(?,?,?,?,?,?,?,?)",
          [](const ImportedProject& r) {
            return texts({&r.hash, &r.projectID, &r.name, &r.path, &r.status, &r.payloadJSON,
                          &r.recordedAt, &r.sourceDigest});
          },
          result, records);
      !ran) {
    return ran.error();
  }
  if (KnowledgeStatus ran = insertAll(
          database_, batch.workRecords,
          "INSERT OR IGNORE INTO imported_work_records(record_hash,work_id,project_path,title,"
          "body,status,payload_json,created_at,updated_at,source_digest) "
          "VALUES(?,?,?,?,?,?,?,?,?,?)",
          [](const ImportedWorkRecord& r) {
            return texts({&r.hash, &r.workID, &r.projectPath, &r.title, &r.body, &r.status,
                          &r.payloadJSON, &r.createdAt, &r.updatedAt, &r.sourceDigest});
          },
          result, records);
      !ran) {
    return ran.error();
  }
  if (KnowledgeStatus ran = insertAll(
          database_, batch.workDiffs,
          "INSERT OR IGNORE INTO imported_work_diffs(record_hash,diff_id,repository_path,"
          "absolute_path,relative_path,session_id,diff_content,payload_json,recorded_at,"
          "source_digest) VALUES(?,?,?,?,?,?,?,?,?,?)",
          [](const ImportedWorkDiff& r) {
            return texts({&r.hash, &r.diffID, &r.repositoryPath, &r.absolutePath,
                          &r.relativePath, &r.sessionID, &r.content, &r.payloadJSON,
                          &r.recordedAt, &r.sourceDigest});
          },
          result, records);
      !ran) {
    return ran.error();
  }
  // Read once before the loop, so all sources of one batch carry the same import time, taken from
  // the database handle's clock.
  const std::string importedAt = isoTimestamp(database_.currentTime());
  for (const LegacyMetadataSource& source : batch.sources) {
    // A source that conflicts with a stored row is ignored, which keeps that row's earlier
    // imported_at and counts. These inserts bypass insertAll, so they touch neither total.
    if (KnowledgeStatus ran = database_.executeCached(
            "INSERT OR IGNORE INTO legacy_metadata_imports(source_digest,records_digest,"
            "source_kind,record_count,imported_at) VALUES(?,?,?,?,?)",
            {SQLiteValue::text(source.digest), SQLiteValue::text(source.recordsDigest),
             SQLiteValue::text(source.kind), SQLiteValue::integer(source.recordCount),
             SQLiteValue::text(importedAt)});
        !ran) {
      return ran.error();
    }
  }
  // Derived rather than counted: if the five lists hold 5 records and 3 were inserted, existing is
  // 2. A hash repeated within the batch falls into this number too, since its second insert is
  // ignored.
  result.existing = records - result.imported;
  return result;
}

// Puts the records and the sources that gave them into one transaction, so a source should not be
// noted as imported without its records. Callers already inside a transaction have
// applyLegacyMetadata for the same work.
KnowledgeResult<LegacyMetadataCommitResult> LegacyMetadataStore::importLegacyMetadata(
    const LegacyMetadataBatch& batch) {
  return database_.durableTransaction([&] { return applyLegacyMetadata(batch); });
}

// The order depends on the filter, and so does what the limit drops. For an id the history runs
// oldest first: with 12 matching records and a limit of 10, the 2 newest are missing. Without an
// id the newest come first and the oldest are cut.
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::importedSessionMetadata(
    const std::optional<std::string>& id, std::int64_t limit) {
  std::string sql =
      "SELECT provider,session_id,record_kind,parent_provider,parent_session_id,title,value,"
      "payload_json,recorded_at,record_hash FROM imported_session_metadata";
  std::vector<SQLiteValue> values;
  if (id) {
    addIdFilter(sql, values, *id);
    sql += " ORDER BY recorded_at,record_kind,record_hash LIMIT ?";
  } else {
    sql += " ORDER BY recorded_at DESC,record_hash LIMIT ?";
  }
  values.push_back(SQLiteValue::integer(limit));
  return listRecords(database_, sql, values,
                     {{{"provider", "provider"},
                       {"session_id", "session_id"},
                       {"kind", "record_kind"},
                       {"recorded_at", "recorded_at"},
                       {"record_hash", "record_hash"},
                       {"parent_provider", "parent_provider", true},
                       {"parent_session_id", "parent_session_id", true},
                       {"title", "title", true},
                       {"value", "value", true}},
                      "annotations"});
}

// Follows the same two orders as importedSessionMetadata, oldest first for an id and newest first
// without one, but equal times are settled by record_hash alone. The payload appears under
// "record" here, not "annotations".
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::importedSessionOrder(
    const std::optional<std::string>& id, std::int64_t limit) {
  std::string sql =
      "SELECT session_id,record_kind,recorded_at,payload_json,record_hash "
      "FROM imported_session_order";
  std::vector<SQLiteValue> values;
  if (id) {
    addIdFilter(sql, values, *id);
    sql += " ORDER BY recorded_at,record_hash LIMIT ?";
  } else {
    sql += " ORDER BY recorded_at DESC,record_hash LIMIT ?";
  }
  values.push_back(SQLiteValue::integer(limit));
  return listRecords(database_, sql, values,
                     {{{"session_id", "session_id"},
                       {"kind", "record_kind"},
                       {"recorded_at", "recorded_at"},
                       {"record_hash", "record_hash"}},
                      "record"});
}

// The path is compared exactly, with no prefix match. A project with two folders gives two records
// sharing a project_id, so that id does not identify an entry in this list; record_hash does.
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::importedProjects(
    const std::optional<std::string>& path, std::int64_t limit) {
  std::string sql =
      "SELECT project_id,name,path,status,payload_json,recorded_at,record_hash "
      "FROM imported_projects ";
  std::vector<SQLiteValue> values;
  if (path) {
    sql += "WHERE path=? ";
    values.push_back(SQLiteValue::text(*path));
  }
  sql += "ORDER BY recorded_at DESC,record_hash LIMIT ?";
  values.push_back(SQLiteValue::integer(limit));
  return listRecords(database_, sql, values,
                     {{{"project_id", "project_id"},
                       {"name", "name"},
                       {"path", "path"},
                       {"status", "status"},
                       {"recorded_at", "recorded_at"},
                       {"record_hash", "record_hash"}},
                      "annotations"});
}

// Each filter given adds one condition and as many values as it has placeholders, in the same
// order; the conditions are then joined with AND. A repository and a query text give "WHERE
// repository_path=? AND (diff_content LIKE ? OR relative_path LIKE ?)" with three values, and the
// limit makes the fourth. With no filter there is no WHERE at all.
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::importedWorkDiffs(
    const std::optional<std::string>& repository, const std::optional<std::string>& path,
    const std::optional<std::string>& session, const std::optional<std::string>& queryText,
    std::int64_t limit) {
  std::vector<std::string> conditions;
  std::vector<SQLiteValue> values;
  if (repository) {
    conditions.push_back("repository_path=?");
    values.push_back(SQLiteValue::text(*repository));
  }
  if (path) {
    // The parentheses matter because AND binds tighter than OR; without them a matching relative
    // path would get past the other filters. The path is bound twice, once for each placeholder.
    conditions.push_back("(absolute_path=? OR relative_path=?)");
    values.push_back(SQLiteValue::text(*path));
    values.push_back(SQLiteValue::text(*path));
  }
  if (session) {
    conditions.push_back("session_id=?");
    values.push_back(SQLiteValue::text(*session));
  }
  if (queryText) {
    conditions.push_back("(diff_content LIKE ? OR relative_path LIKE ?)");
    // Matches the text anywhere in the diff or the relative path. Percent signs and underscores
    // inside it act as LIKE wildcards.
    values.push_back(SQLiteValue::text("%" + *queryText + "%"));
    values.push_back(SQLiteValue::text("%" + *queryText + "%"));
  }
  std::string sql =
      "SELECT diff_id,repository_path,absolute_path,relative_path,session_id,diff_content,"
      "payload_json,recorded_at,record_hash FROM imported_work_diffs";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += " ORDER BY recorded_at DESC,record_hash LIMIT ?";
  values.push_back(SQLiteValue::integer(limit));
  return listRecords(database_, sql, values,
                     {{{"id", "diff_id"},
                       {"repository", "repository_path"},
                       {"absolute_path", "absolute_path"},
                       {"relative_path", "relative_path"},
                       {"session_id", "session_id"},
                       {"content", "diff_content"},
                       {"recorded_at", "recorded_at"},
                       {"record_hash", "record_hash"}},
                      "annotations"});
}

// Entries come out table by table in the order of kKinds and by record_hash within each, so
// unchanged tables give the same list again. The tables are read by separate queries, and no
// transaction is opened here to hold them to one moment.
KnowledgeResult<std::vector<Json>> LegacyMetadataStore::legacyMetadataMemoryProjection() {
  // table, recordedAt and project are spliced into the SQL as text, so they must stay fixed
  // fragments that are valid for that table. project may be any SQL expression: the two session
  // kinds use a constant because their tables have no project column.
  struct ProjectedKind {
    const char* recordKind;
    const char* table;
    const char* recordedAt;
    const char* project;
    const char* title;
  };
  static constexpr std::array<ProjectedKind, 5> kKinds = {{
      {"session_metadata", "imported_session_metadata", "recorded_at", "''",
       "Imported session metadata"},
      {"session_order", "imported_session_order", "recorded_at", "''", "Imported session order"},
      {"project", "imported_projects", "recorded_at", "path", "Imported project"},
      {"work", "imported_work_records", "updated_at", "project_path", "Imported work"},
      {"work_diff", "imported_work_diffs", "recorded_at", "repository_path", "Imported work diff"},
  }};
  std::vector<Json> entries;
  for (const ProjectedKind& kind : kKinds) {
    const std::string sql = std::string("SELECT record_hash,payload_json,source_digest,") +
                            kind.recordedAt + " AS recorded_at," + kind.project +
                            " AS project FROM " + kind.table + " ORDER BY record_hash";
    KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(sql);
    if (!rows) return rows.error();
    for (const SQLiteRow& row : rows.value()) {
      std::optional<Json> payload = legacyPayload(row.string("payload_json"));
      if (!payload) {
        return KnowledgeError{codes::kLegacyMetadataCorrupt,
                              "imported legacy metadata payload is invalid"};
      }
      // Stopping at the first entry past the limit gives the same answer as counting all.
      if (entries.size() == kMaximumProjectedEntries) {
        // The check comes before the push, so exactly 100000 entries succeed and the next row
        // fails. That row's payload has already been parsed by then, so if it is unreadable the
        // answer is the corrupt error rather than this one.
        return KnowledgeError{codes::kLegacyMetadataTooManyRecords,
                              "legacy metadata sync projection exceeds its limit"};
      }
      const std::string hash = row.string("record_hash");
      // The payload is moved into the record and must not be used after this. The row's kind, hash
      // and source digest travel with it, so the body can be traced back without the table.
      const Json record{{"schema", "orvanel.legacy-metadata-record.v1"},
                        {"record_kind", kind.recordKind},
                        {"record_hash", hash},
                        {"source_digest", row.string("source_digest")},
                        {"payload", std::move(*payload)}};
      // The body is this record serialized as text, so an entry holds JSON inside a JSON string.
      // An empty result is taken as failure to serialize and ends the whole projection.
      const std::string body = CanonicalJSON::payload(record);
      if (body.empty()) {
        return KnowledgeError{codes::kLegacyMetadataCorrupt,
                              "imported legacy metadata payload is invalid"};
      }
      const std::string recordedAt = row.string("recorded_at");
      // The id is built from the record hash alone, so projecting the same record again gives the
      // same id: hash "ab12" becomes "legacy-metadata-ab12".
      entries.push_back(Json{{"id", "legacy-metadata-" + hash},
                             {"kind", "research"},
                             {"project", row.string("project")},
                             {"title", kind.title},
                             {"body", body},
                             {"status", "accepted"},
                             {"created_at", recordedAt},
                             {"updated_at", recordedAt}});
    }
  }
  return entries;
}

}  // namespace orvanel::knowledge
