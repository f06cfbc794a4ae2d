// The fields of a position taken from the main file's status and from the log's frames.
#include "knowledge/opencode/sqlite_log/position_parts.h"

#include <time.h>

namespace orvanel::knowledge::sqlite_log {

namespace {

std::int64_t nanosecondsOf(const struct timespec& time) {
  // Seconds are widened before the multiplication, which keeps the product in 64 bits: 3 s and 5
  // ns give 3000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

// The log's fields stay zero here; `positionAfter` fills them in, and `changesSince` compares a
// result of this function by its main-file fields alone.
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
  // Taken at the same count that is stored in `frames`: `changesSince` recomputes the checksum
  // there and reports the log as rewritten when the two differ.
  const LogChecksum checksum = log.checksumAfter(frames);
  position.checksum1 = checksum.first;
  position.checksum2 = checksum.second;
  return position;
}

}  // namespace orvanel::knowledge::sqlite_log
