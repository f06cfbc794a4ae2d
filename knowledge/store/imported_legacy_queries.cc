// Reading the imported legacy metadata tables: rows kept from older stores, passed on as
// they were imported.
#include "base/json_reader.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {
namespace {

// The payload of an imported row: a JSON object or array, or nothing when it is neither.
std::optional<Json> importedPayload(const std::string& text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

KnowledgeResult<std::vector<Json>> SQLiteDatabase::importedWork(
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
  values.push_back(SQLiteValue::integer(limit));
  KnowledgeResult<std::vector<SQLiteRow>> rows = query(sql, values);
  if (!rows) return rows.error();
  std::vector<Json> records;
  records.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) {
    Json record{{"id", row.string("work_id")},
                {"project", row.string("project_path")},
                {"title", row.string("title")},
                {"body", row.string("body")},
                {"status", row.string("status")},
                {"created_at", row.string("created_at")},
                {"updated_at", row.string("updated_at")},
                {"record_hash", row.string("record_hash")}};
    if (std::optional<Json> payload = importedPayload(row.string("payload_json"))) {
      record["annotations"] = std::move(*payload);
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace orvanel::knowledge
