// BlockCompaction: clears the block JSON that older index formats kept beside the blocks
// table. Borrows the connection, which must outlive it.
#pragma once

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class BlockCompaction final {
 public:
  explicit BlockCompaction(SQLiteDatabase& database) : database_(database) {}

  // Sets every messages.blocks_json that is not "[]" to "[]" (the blocks table is the
  // authority and is not touched), one write transaction and one truncating checkpoint
  // per session, and returns {"sessions_compacted", "messages_compacted",
  // "normalized_blocks_preserved" (the sum of the sessions' block counts),
  // "freelist_pages"}. Writes no change-log row. A failure keeps the sessions compacted
  // before it.
  KnowledgeResult<Json> compactRedundantBlocks();

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
