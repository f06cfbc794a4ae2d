// LocalMemoryStore: the memory log of the knowledge home ("memory-entries.jsonl" with its
// lock file "memory-entries.lock"). For now it holds where the log lives and its two size
// limits, and answers searches; creating it touches no file and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/memory/memory_entry.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

inline constexpr std::int64_t kMaximumMemoryLogBytes = 268435456;
inline constexpr std::int64_t kMaximumMemoryRecordBytes = 67108864;

class LocalMemoryStore final {
 public:
  LocalMemoryStore(std::string directory, std::int64_t maximumLogBytes,
                   std::int64_t maximumRecordBytes)
      : directory_(std::move(directory)),
        maximumLogBytes_(maximumLogBytes),
        maximumRecordBytes_(maximumRecordBytes) {}

  const std::string& directory() const { return directory_; }
  std::int64_t maximumLogBytes() const { return maximumLogBytes_; }
  std::int64_t maximumRecordBytes() const { return maximumRecordBytes_; }

  // The current entries that contain every lower-cased term of `query`, newest update
  // first, at most `limit` (brought into 1 to 1000). No command writes the log yet, so no
  // entry can exist: the answer is an empty list, and no file is read.
  KnowledgeResult<std::vector<MemoryEntry>> search(const std::string& query,
                                                   std::int64_t limit) const {
    (void)query;
    (void)limit;
    return std::vector<MemoryEntry>();
  }

 private:
  std::string directory_;
  std::int64_t maximumLogBytes_;
  std::int64_t maximumRecordBytes_;
};

}  // namespace orvanel::knowledge
