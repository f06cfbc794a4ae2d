// Walks the log in large positioned reads; a frame ends the walk as soon as its salts or
// running checksum disagree, as it would end SQLite's recovery.
#include "knowledge/opencode/sqlite_log/log_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "knowledge/opencode/sqlite_log/file_reads.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

constexpr std::uint32_t kLogMagic = 0x377f0682;
constexpr std::uint32_t kLogVersion = 3007000;
// Bytes of frames per positioned read: few reads, and a buffer that stays in the cache.
constexpr std::size_t kLogReadBytes = std::size_t{128} << 10;

}  // namespace

std::optional<LogHeader> parseLogHeader(const std::uint8_t* bytes) {
  const std::uint32_t magic = bigEndian32(bytes);
  if ((magic & ~std::uint32_t{1}) != kLogMagic) return std::nullopt;
  if (bigEndian32(bytes + 4) != kLogVersion) return std::nullopt;
  std::uint32_t pageSize = bigEndian32(bytes + 8);
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return std::nullopt;
  LogHeader header;
  header.bigEndianChecksum = (magic & 1) != 0;
  header.pageSize = pageSize;
  header.salt1 = bigEndian32(bytes + 16);
  header.salt2 = bigEndian32(bytes + 20);
  header.checksum = {bigEndian32(bytes + 24), bigEndian32(bytes + 28)};
  header.checksumHolds =
      continueLogChecksum({}, header.bigEndianChecksum, bytes, 24) == header.checksum;
  return header;
}

std::optional<LogFrames> readLogFrames(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  const std::uint64_t logSize = static_cast<std::uint64_t>(status.st_size);
  if (logSize < kLogHeaderBytes) return std::nullopt;
  std::uint8_t headerBytes[kLogHeaderBytes];
  if (!readExactlyAt(fd, 0, headerBytes, kLogHeaderBytes)) return std::nullopt;
  std::optional<LogHeader> header = parseLogHeader(headerBytes);
  if (!header) return std::nullopt;
  LogFrames log;
  log.header = *header;
  if (!header->checksumHolds) return log;

  const std::size_t frameBytes = kFrameHeaderBytes + header->pageSize;
  const std::uint64_t frameCount = (logSize - kLogHeaderBytes) / frameBytes;
  const std::size_t framesPerRead = std::max<std::size_t>(1, kLogReadBytes / frameBytes);
  // Left uninitialised on purpose: every byte used is read first.
  const std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(framesPerRead * frameBytes);
  LogChecksum running = header->checksum;
  std::size_t lastCommit = 0;
  bool valid = true;
  for (std::uint64_t first = 0; valid && first < frameCount; first += framesPerRead) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(framesPerRead, frameCount - first));
    if (!readExactlyAt(fd, kLogHeaderBytes + first * frameBytes, buffer.get(), count * frameBytes)) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* frame = buffer.get() + i * frameBytes;
      LogFrame parsed;
      parsed.page = bigEndian32(frame);
      parsed.databasePages = bigEndian32(frame + 4);
      if (parsed.page == 0 || bigEndian32(frame + 8) != header->salt1 ||
          bigEndian32(frame + 12) != header->salt2) {
        valid = false;
        break;
      }
      running = continueLogChecksum(running, header->bigEndianChecksum, frame, 8);
      running = continueLogChecksum(running, header->bigEndianChecksum, frame + kFrameHeaderBytes,
                                    header->pageSize);
      if (running.first != bigEndian32(frame + 16) || running.second != bigEndian32(frame + 20)) {
        valid = false;
        break;
      }
      parsed.checksum = running;
      log.frames.push_back(parsed);
      if (parsed.databasePages != 0) lastCommit = log.frames.size();
    }
  }
  log.frames.resize(lastCommit);
  return log;
}

}  // namespace orvanel::knowledge::sqlite_log
