// LogPosition: where a write-ahead-log SQLite database stood when it was read, so that a
// later run can tell from the log alone which pages were written since. It names the main
// file (identity, size and times, which a checkpoint changes), the log's generation (its
// salts, which every restart of the log changes) and how far the log's committed frames
// reached, with the running checksum at that frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace orvanel::knowledge::sqlite_log {

struct LogPosition {
  // The main database file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;  // status change time
  // The log ("-wal"): its header's page size and salts, the number of frames up to and
  // including its last valid commit frame, and the running checksum after that frame
  // (the header's own checksum when no frame is committed).
  std::uint32_t pageSize = 0;
  std::uint32_t salt1 = 0;
  std::uint32_t salt2 = 0;
  std::uint32_t frames = 0;
  std::uint32_t checksum1 = 0;
  std::uint32_t checksum2 = 0;

  bool operator==(const LogPosition&) const = default;

  // {"device", "inode", "size", "modified_ns", "changed_ns", "page_size", "salt1", "salt2",
  // "frames", "checksum1", "checksum2"}, all integers.
  Json toJson() const;
  // The position a toJson text describes; nothing for anything else (a missing or
  // negative field, a wrong type, a non-object).
  static std::optional<LogPosition> fromJson(const Json& value);
};

}  // namespace orvanel::knowledge::sqlite_log
