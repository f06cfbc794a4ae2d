// Positions: their JSON form, and reading one from the files. The main file's status is
// taken before the log is read: a checkpoint that lands in between then shows as a
// changed main file later, never as a main file that silently holds newer pages.
#include "knowledge/opencode/sqlite_log/log_position.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/unique_fd.h"
#include "knowledge/opencode/sqlite_log/position_parts.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

std::int64_t nanosecondsOf(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

template <typename T>
bool readPositionField(const Json& value, const char* key, T& out) {
  const Json* member = jsonMember(value, key);
  if (member == nullptr || !member->is_number_integer()) return false;
  std::uint64_t magnitude = 0;
  if (member->is_number_unsigned()) {
    magnitude = member->get<std::uint64_t>();
  } else {
    const std::int64_t signedValue = member->get<std::int64_t>();
    if (signedValue < 0) return false;
    magnitude = static_cast<std::uint64_t>(signedValue);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(magnitude);
  return true;
}

}  // namespace

Json LogPosition::toJson() const {
  return Json{{"device", device},
              {"inode", inode},
              {"size", size},
              {"modified_ns", modifiedNanoseconds},
              {"changed_ns", changedNanoseconds},
              {"page_size", pageSize},
              {"salt1", salt1},
              {"salt2", salt2},
              {"frames", frames},
              {"checksum1", checksum1},
              {"checksum2", checksum2}};
}

std::optional<LogPosition> LogPosition::fromJson(const Json& value) {
  LogPosition position;
  const bool complete = readPositionField(value, "device", position.device) &&
                        readPositionField(value, "inode", position.inode) &&
                        readPositionField(value, "size", position.size) &&
                        readPositionField(value, "modified_ns", position.modifiedNanoseconds) &&
                        readPositionField(value, "changed_ns", position.changedNanoseconds) &&
                        readPositionField(value, "page_size", position.pageSize) &&
                        readPositionField(value, "salt1", position.salt1) &&
                        readPositionField(value, "salt2", position.salt2) &&
                        readPositionField(value, "frames", position.frames) &&
                        readPositionField(value, "checksum1", position.checksum1) &&
                        readPositionField(value, "checksum2", position.checksum2);
  if (!complete) return std::nullopt;
  return position;
}

LogPosition mainFilePosition(const struct stat& mainFile) {
  LogPosition position;
  position.device = static_cast<std::uint64_t>(mainFile.st_dev);
  position.inode = static_cast<std::uint64_t>(mainFile.st_ino);
  position.size = static_cast<std::int64_t>(mainFile.st_size);
  position.modifiedNanoseconds = nanosecondsOf(mainFile.st_mtim);
  position.changedNanoseconds = nanosecondsOf(mainFile.st_ctim);
  return position;
}

LogPosition positionAfter(const struct stat& mainFile, const LogFrames& log, std::size_t frames) {
  LogPosition position = mainFilePosition(mainFile);
  position.pageSize = log.header.pageSize;
  position.salt1 = log.header.salt1;
  position.salt2 = log.header.salt2;
  position.frames = static_cast<std::uint32_t>(frames);
  const LogChecksum checksum = log.checksumAfter(frames);
  position.checksum1 = checksum.first;
  position.checksum2 = checksum.second;
  return position;
}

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
