// The replication state of the store, as `sync status` reports it.
#include "knowledge/store/sync_state_store.h"

namespace orvanel::knowledge {

// Builds the sync report from three reads, each its own statement: one entry per peer cursor, the
// device id from the metadata, and the highest revision in the change log. The first read that
// fails ends the report with its error, so a caller gets the whole object or none of it.
KnowledgeResult<Json> SyncStateStore::syncStatus() {
  KnowledgeResult<std::vector<SQLiteRow>> cursors = database_.query(
      "SELECT peer_device_id,last_revision,imported_at FROM sync_cursors ORDER BY peer_device_id");
  if (!cursors) return cursors.error();
  Json peers = Json::array();
  for (const SQLiteRow& row : cursors.value()) {
    peers.push_back(Json{{"peer_device_id", row.string("peer_device_id")},
                         {"last_revision", row.int64("last_revision")},
                         {"imported_at", row.string("imported_at")}});
  }
  KnowledgeResult<std::optional<std::string>> device = database_.metadata("device_id");
  if (!device) return device.error();
  // MAX over an empty change_log is NULL; COALESCE makes that a watermark of 0.
  KnowledgeResult<std::int64_t> highWatermark =
      database_.integer("SELECT COALESCE(MAX(revision),0) FROM change_log");
  if (!highWatermark) return highWatermark.error();
  // A store without a device_id row reports "" here instead of failing.
  return Json{{"device_id", device.value().value_or("")},
              {"high_watermark", highWatermark.value()},
              {"peers", std::move(peers)}};
}

}  // namespace orvanel::knowledge
