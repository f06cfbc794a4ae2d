// LocalMemoryStore: the memory log of the knowledge home ("memory-entries.jsonl" with its
// lock file "memory-entries.lock"). For now it only holds where the log lives and its two
// size limits; creating it touches no file and cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

 private:
  std::string directory_;
  std::int64_t maximumLogBytes_;
  std::int64_t maximumRecordBytes_;
};

}  // namespace orvanel::knowledge
