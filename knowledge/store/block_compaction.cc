// Clearing the block JSON that older index formats kept beside the blocks table, one
// session per transaction, handing freed pages back to the file system as it goes.
#include "knowledge/store/block_compaction.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> BlockCompaction::compactRedundantBlocks() {
  KnowledgeResult<std::vector<SQLiteRow>> keys = database_.query(
      "SELECT DISTINCT session_key FROM messages WHERE blocks_json!='[]' ORDER BY session_key");
  if (!keys) return keys.error();
  std::int64_t messagesCompacted = 0;
  for (const SQLiteRow& row : keys.value()) {
    const SQLiteValue key = SQLiteValue::text(row.string("session_key"));
    KnowledgeStatus compacted = database_.writeTransaction([&]() -> KnowledgeStatus {
      // Counted under the write lock, so the count is exactly what the update clears.
      KnowledgeResult<std::vector<SQLiteRow>> counted = database_.query(
          "SELECT count(*) AS count FROM messages WHERE session_key=? AND blocks_json!='[]'",
          {key});
      if (!counted) return counted.error();
      if (!counted.value().empty()) messagesCompacted += counted.value().front().int64("count");
      return database_.execute(
          "UPDATE messages SET blocks_json='[]' WHERE session_key=? AND blocks_json!='[]'", {key});
    });
    if (!compacted) return compacted.error();
    // A checkpoint another reader holds up stays unfinished without failing compaction;
    // only an error of the statement itself stops it.
    if (KnowledgeStatus checkpointed = database_.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        !checkpointed) {
      return checkpointed.error();
    }
  }
  KnowledgeResult<std::int64_t> blocks =
      database_.integer("SELECT COALESCE(SUM(block_count),0) FROM sessions");
  if (!blocks) return blocks.error();
  KnowledgeResult<std::int64_t> freePages = database_.integer("PRAGMA freelist_count");
  if (!freePages) return freePages.error();
  return Json{{"sessions_compacted", static_cast<std::int64_t>(keys.value().size())},
              {"messages_compacted", messagesCompacted},
              {"normalized_blocks_preserved", blocks.value()},
              {"freelist_pages", freePages.value()}};
}

}  // namespace orvanel::knowledge
