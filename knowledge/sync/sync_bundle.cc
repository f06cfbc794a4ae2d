// The single-file sync payload of a change-log window.
#include "knowledge/sync/sync_bundle.h"

#include <map>
#include <string>

#include "base/json_writer.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<SyncBundleResult> syncBundle(SQLiteDatabase& database, std::int64_t since,
                                             std::int64_t limit) {
  KnowledgeResult<std::int64_t> localHigh =
      database.integer("SELECT COALESCE(MAX(revision),0) FROM change_log");
  if (!localHigh) return localHigh.error();
  if (localHigh.value() < since) {
    return KnowledgeError{"revision_ahead",
                          "The requested sync revision is ahead of the local high watermark"};
  }
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT c.revision,c.session_key,c.session_id,c.operation\nFROM change_log c\n"
      "WHERE c.revision>?\nORDER BY c.revision\nLIMIT ?",
      {SQLiteValue::integer(since), SQLiteValue::integer(limit)});
  if (!rows) return rows.error();

  SessionQueries sessions(database);
  Json changes = Json::array();
  std::map<std::string, std::string> records;
  std::int64_t highWatermark = since;
  for (const SQLiteRow& row : rows.value()) {
    const std::string key = row.string("session_key");
    Json change{{"revision", row.int64("revision")},
                {"operation", row.string("operation")},
                {"session_id", row.string("session_id")},
                {"source_key", SQLiteDatabase::digest(key)}};
    highWatermark = std::max(highWatermark, row.int64("revision"));
    if (change["operation"] == "upsert") {
      KnowledgeResult<std::vector<SQLiteRow>> present =
          database.query("SELECT 1 AS present FROM sessions WHERE session_key=?", {key});
      if (!present) return present.error();
      if (present.value().empty()) {
        change["operation"] = "delete";
        changes.push_back(std::move(change));
        continue;
      }
      KnowledgeResult<Json> session = sessions.readSession(key);
      if (!session) return session.error();
      KnowledgeResult<Json> lineage = sessions.lineage(key);
      if (!lineage) return lineage.error();
      // The records are read through this machine's paths; what leaves is the portable
      // form, which names a record by length and digest only.
      KnowledgeResult<std::map<std::string, std::string>> collected =
          SourceRecordStore::collect(session.value(), SourceRecordStore::kAggregateRecordBytes);
      if (!collected) return collected.error();
      for (auto& [digest, encoded] : collected.value()) {
        auto [existing, added] = records.emplace(digest, encoded);
        if (!added && existing->second != encoded) {
          return KnowledgeError{"source_record_collision",
                                "Two source records share a conflicting digest"};
        }
      }
      Json document = std::move(session).value();
      if (Json* messages = document.contains("messages") ? &document["messages"] : nullptr;
          messages != nullptr && messages->is_array()) {
        for (Json& message : *messages) message = SourceRecordStore::portable(message);
      }
      Result<std::string> canonical = writeJson(document);
      if (!canonical) return KnowledgeError{"knowledge_failed", canonical.error()};
      change["content_digest"] = SQLiteDatabase::digest(canonical.value());
      change["session"] = std::move(document);
      change["lineage"] = std::move(lineage).value();
    }
    changes.push_back(std::move(change));
  }
  KnowledgeResult<std::optional<std::string>> device = database.metadata("device_id");
  if (!device) return device.error();

  SyncBundleResult result;
  result.highWatermark = highWatermark;
  result.changeCount = static_cast<std::int64_t>(changes.size());
  result.externalRecordCount = static_cast<std::int64_t>(records.size());
  result.hasMore = highWatermark < localHigh.value();
  Json external = Json::object();
  for (auto& [digest, encoded] : records) external[digest] = std::move(encoded);
  result.payload = Json{{"schema", kSyncPayloadSchema},
                        {"source_device_id", device.value().value_or("")},
                        {"base_revision", since},
                        {"high_watermark", highWatermark},
                        {"created_at", isoTimestamp(database.currentTime())},
                        {"changes", std::move(changes)},
                        {"external_records", std::move(external)}};
  return result;
}

}  // namespace orvanel::knowledge
