// Reading a position from the files. The main file's status is taken before the log is
// read: a checkpoint that lands in between then shows as a changed main file later, never
// as a main file that silently holds newer pages.
#include "knowledge/opencode/sqlite_log/read_log_position.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"
#include "knowledge/opencode/sqlite_log/position_parts.h"

namespace orvanel::knowledge::sqlite_log {

std::optional<LogPosition> readLogPosition(const std::string& databasePath, const Clock& clock) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.wallNow().time_since_epoch());
  return readLogPosition(databasePath, static_cast<std::int64_t>(now.count()));
}

std::optional<LogPosition> readLogPosition(const std::string& databasePath,
                                           std::int64_t nowNanoseconds) {
  struct stat mainFile {};
  if (::stat(databasePath.c_str(), &mainFile) != 0 || !S_ISREG(mainFile.st_mode)) {
    return std::nullopt;
  }
  const LogPosition main = mainFilePosition(mainFile);
  if (std::max(main.modifiedNanoseconds, main.changedNanoseconds) >
      nowNanoseconds - kMainFileSettleNanoseconds) {
    return std::nullopt;
  }
  const std::string logPath = databasePath + "-wal";
  UniqueFd log;
  do {
    log.reset(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!log.valid() && errno == EINTR);
  if (!log.valid()) return std::nullopt;
  std::optional<LogFrames> frames = readLogFrames(log.get());
  if (!frames) return std::nullopt;
  return positionAfter(mainFile, *frames, frames->frames.size());
}

}  // namespace orvanel::knowledge::sqlite_log
