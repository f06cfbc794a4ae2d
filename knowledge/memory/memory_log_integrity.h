// MemoryLogIntegrity: the byte length and SHA-256 of a whole memory log file, the value an
// import plan records and recovery compares to tell which file holds which content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct MemoryLogIntegrity {
  std::int64_t length = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  friend bool operator==(const MemoryLogIntegrity&, const MemoryLogIntegrity&) = default;

  // Reads `descriptor` from its current offset to its end, at most `maximumBytes` + 1
  // bytes, through one 1 MiB buffer; the descriptor stays open. Errors (all
  // sync_recovery_failed): "Sync memory state is unsafe" (not a regular file of the
  // effective user with no group or other bits, or larger than `maximumBytes`), "Could not
  // read sync memory state", "Sync memory state exceeds its byte limit" (it grew while read).
  static KnowledgeResult<MemoryLogIntegrity> digest(int descriptor, std::int64_t maximumBytes);

  // The file `name` in the open directory `directory`, opened without following a link;
  // nothing when no such name exists. Other open failures (a link included):
  // sync_recovery_failed "Could not open sync memory state".
  static KnowledgeResult<std::optional<MemoryLogIntegrity>> digest(
      const std::string& name, int directory, std::int64_t maximumBytes);

  // The file at `path`, its last component not followed; nothing when it does not exist.
  // Other open failures: memory_read_failed "could not open the local memory log".
  static KnowledgeResult<std::optional<MemoryLogIntegrity>> digestIfPresent(
      const std::string& path, std::int64_t maximumBytes);

  // The length and digest of the bytes.
  static MemoryLogIntegrity digest(std::string_view bytes);
};

}  // namespace orvanel::knowledge
