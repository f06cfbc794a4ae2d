// The single-file sync payload of a change-log window.
#include "knowledge/sync/sync_bundle.h"

#include <map>
#include <string>
#include <utility>

#include "base/json_writer.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/change_log.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

// Turns one window of the change log into a payload document and its counters. For each upsert it
// reads the session and lineage, collects the raw records while the messages still hold local
// paths, and only then rewrites the messages and digests the result. Records gather in one map
// across the window, so a record shared by several sessions is sent once. A failed read, or one
// digest with two different texts, ends the call without a partial payload.
KnowledgeResult<SyncBundleResult> syncBundle(SQLiteDatabase& database, std::int64_t since,
                                             std::int64_t limit) {
  KnowledgeResult<ChangeLogWindow> window = ChangeLog(database).since(since, limit);
  if (!window) return window.error();

  SessionQueries sessions(database);
  Json changes = Json::array();
  std::map<std::string, std::string> records;
  // Starts at `since`, so an empty window reports the position it was asked from and the next call
  // resumes there.
  std::int64_t highWatermark = since;
  for (LoggedChange& logged : window.value().changes) {
    const std::string& key = logged.sessionKey;
    // Only the change is moved out; `key` refers to another member of `logged` and stays valid.
    Json change = std::move(logged.change);
    highWatermark = std::max(highWatermark, logged.revision);
    // Other operations go out as logged, without session, lineage or digest.
    if (change["operation"] == "upsert") {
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
        // A record's Base64 text (up to 64 MiB) moves into the payload; a digest already
        // there leaves the new text where it is, for the comparison.
        auto [existing, added] = records.try_emplace(digest, std::move(encoded));
        if (!added && existing->second != encoded) {
          return sourceRecordCollision();
        }
      }
      Json document = std::move(session).value();
      // contains comes first because operator[] on a missing key would insert a null "messages"
      // and so alter the digest.
      if (Json* messages = document.contains("messages") ? &document["messages"] : nullptr;
          messages != nullptr && messages->is_array()) {
        for (Json& message : *messages) message = SourceRecordStore::portable(message);
      }
      Result<std::string> canonical = writeJson(document);
      if (!canonical) return KnowledgeError{codes::kKnowledgeFailed, canonical.error()};
      // Taken after the rewrite and before the document is moved away; it covers the session only,
      // not the lineage.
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
  // Counted before `changes` is moved into the payload.
  result.changeCount = static_cast<std::int64_t>(changes.size());
  result.externalRecordCount = static_cast<std::int64_t>(records.size());
  // With `since` 40 and logged revisions 41 and 43, the watermark is 43; a local high of 50 then
  // gives true, and one of 43 gives false.
  result.hasMore = highWatermark < window.value().localHigh;
  // Created as an object so that a window without records yields {} and not null.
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
