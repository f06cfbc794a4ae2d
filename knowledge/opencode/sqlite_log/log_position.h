// LogPosition: where a write-ahead-log SQLite database stood when it was read, so that a
// later run can tell from the log alone which pages were written since. It names the main
// file (identity, size and times, which a checkpoint changes), the log's generation (its
// salts, which every restart of the log changes) and how far the log's committed frames
// reached, with the running checksum at that frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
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

// The position of the database at `databasePath` now: its main file's status and its log's
// header, frames walked from the first, each checked by salts and running checksum as
// SQLite's own recovery checks them, up to the last valid commit frame. Nothing when there
// is no position to take: no main file, no "-wal" file or one shorter than its header, a
// header with the wrong magic number, version or page size, or a read error. Reads the log
// and the main file's status only; never the main file's content, never "-shm", takes no
// lock.
//
// Also nothing while the main file's last change is less than kMainFileSettleNanoseconds
// old: a file system stamps times coarsely, so a checkpoint landing in the same tick as
// the change just seen would leave the status unchanged and go unnoticed later; `clock`'s
// wall time is now.
std::optional<LogPosition> readLogPosition(const std::string& databasePath, const Clock& clock);

inline constexpr std::int64_t kMainFileSettleNanoseconds = 2'000'000'000;

// The same, with the current time (nanoseconds since the epoch) given.
std::optional<LogPosition> readLogPosition(const std::string& databasePath,
                                           std::int64_t nowNanoseconds);

}  // namespace orvanel::knowledge::sqlite_log
