// Reading a LogPosition from a database's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "knowledge/opencode/sqlite_log/log_position.h"

namespace orvanel::knowledge::sqlite_log {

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
