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

namespace {

// The log's size and header, or nothing as readLogFrames says.
struct OpenedLog {
  std::uint64_t size = 0;
  LogHeader header;
};

std::optional<OpenedLog> openedLog(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  OpenedLog log;
  log.size = static_cast<std::uint64_t>(status.st_size);
  if (log.size < kLogHeaderBytes) return std::nullopt;
  std::uint8_t headerBytes[kLogHeaderBytes];
  if (!readExactlyAt(fd, 0, headerBytes, kLogHeaderBytes)) return std::nullopt;
  std::optional<LogHeader> header = parseLogHeader(headerBytes);
  if (!header) return std::nullopt;
  log.header = *header;
  return log;
}

std::size_t frameBytesOf(const LogHeader& header) { return kFrameHeaderBytes + header.pageSize; }

// The running checksum `running` continued over `frame` (its first 8 header bytes and its
// page), as the frame's own header must store it for the frame to be valid.
LogChecksum summedThrough(const LogHeader& header, LogChecksum running,
                          const std::uint8_t* frame) {
  running = continueLogChecksum(running, header.bigEndianChecksum, frame, 8);
  return continueLogChecksum(running, header.bigEndianChecksum, frame + kFrameHeaderBytes,
                             header.pageSize);
}

// Whether `frame` stores `sum` as its running checksum.
bool storesChecksum(const std::uint8_t* frame, const LogChecksum& sum) {
  return sum.first == bigEndian32(frame + 16) && sum.second == bigEndian32(frame + 20);
}

// Frames `log.frames.size()` + 1 onwards of a log of `logSize` bytes, each checked by its
// salts and the running checksum continued from `running`, appended to `log.frames`, which
// is then cut after its last commit frame (`lastCommit` frames counted so far). False when
// a read fails.
bool walkFrames(int fd, std::uint64_t logSize, LogChecksum running, std::size_t lastCommit,
                LogFrames& log) {
  const LogHeader& header = log.header;
  const std::size_t frameBytes = frameBytesOf(header);
  const std::uint64_t frameCount = (logSize - kLogHeaderBytes) / frameBytes;
  const std::size_t framesPerRead = std::max<std::size_t>(1, kLogReadBytes / frameBytes);
  // Left uninitialised on purpose: every byte used is read first.
  const std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(framesPerRead * frameBytes);
  bool valid = true;
  for (std::uint64_t first = log.frames.size(); valid && first < frameCount;
       first += framesPerRead) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(framesPerRead, frameCount - first));
    if (!readExactlyAt(fd, kLogHeaderBytes + first * frameBytes, buffer.get(), count * frameBytes)) {
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* frame = buffer.get() + i * frameBytes;
      LogFrame parsed;
      parsed.page = bigEndian32(frame);
      parsed.databasePages = bigEndian32(frame + 4);
      if (parsed.page == 0 || bigEndian32(frame + 8) != header.salt1 ||
          bigEndian32(frame + 12) != header.salt2) {
        valid = false;
        break;
      }
      running = summedThrough(header, running, frame);
      if (!storesChecksum(frame, running)) {
        valid = false;
        break;
      }
      parsed.checksum = running;
      log.frames.push_back(parsed);
      if (parsed.databasePages != 0) lastCommit = log.frames.size();
    }
  }
  log.frames.resize(lastCommit);
  return true;
}

// The first `known.frames` frames of the log, taken as readLogFramesAfter says; nothing
// when the log no longer starts with them.
std::optional<std::vector<LogFrame>> knownFrames(int fd, const OpenedLog& log,
                                                 const KnownLogStart& known) {
  const LogHeader& header = log.header;
  if (!header.checksumHolds || header.salt1 != known.salt1 || header.salt2 != known.salt2 ||
      known.frames == 0) {
    return std::nullopt;
  }
  const std::size_t frameBytes = frameBytesOf(header);
  if ((log.size - kLogHeaderBytes) / frameBytes < known.frames) return std::nullopt;
  auto frameOffset = [frameBytes](std::uint64_t index) {  // 0-based
    return kLogHeaderBytes + index * frameBytes;
  };
  std::vector<LogFrame> frames(known.frames);
  // The last known frame is summed from the checksum stored in the frame before it.
  LogChecksum seed = header.checksum;
  std::uint8_t frameHeader[kFrameHeaderBytes];
  for (std::uint32_t index = 0; index + 1 < known.frames; ++index) {
    if (!readExactlyAt(fd, frameOffset(index), frameHeader, sizeof frameHeader)) {
      return std::nullopt;
    }
    if (bigEndian32(frameHeader + 8) != header.salt1 ||
        bigEndian32(frameHeader + 12) != header.salt2) {
      return std::nullopt;
    }
    frames[index].page = bigEndian32(frameHeader);
    frames[index].databasePages = bigEndian32(frameHeader + 4);
    if (frames[index].page == 0) return std::nullopt;
    seed = {bigEndian32(frameHeader + 16), bigEndian32(frameHeader + 20)};
  }
  const std::unique_ptr<std::uint8_t[]> last =
      std::make_unique_for_overwrite<std::uint8_t[]>(frameBytes);
  if (!readExactlyAt(fd, frameOffset(known.frames - 1), last.get(), frameBytes)) {
    return std::nullopt;
  }
  LogFrame& parsed = frames.back();
  parsed.page = bigEndian32(last.get());
  parsed.databasePages = bigEndian32(last.get() + 4);
  if (parsed.page == 0 || parsed.databasePages == 0 ||
      bigEndian32(last.get() + 8) != header.salt1 || bigEndian32(last.get() + 12) != header.salt2) {
    return std::nullopt;
  }
  const LogChecksum running = summedThrough(header, seed, last.get());
  if (!(running == known.checksum) || !storesChecksum(last.get(), running)) {
    return std::nullopt;
  }
  parsed.checksum = running;
  return frames;
}

}  // namespace

std::optional<LogFrames> readLogFrames(int fd) {
  const std::optional<OpenedLog> opened = openedLog(fd);
  if (!opened) return std::nullopt;
  LogFrames log;
  log.header = opened->header;
  if (!log.header.checksumHolds) return log;
  if (!walkFrames(fd, opened->size, log.header.checksum, 0, log)) return std::nullopt;
  return log;
}

std::optional<LogFrames> readLogFramesAfter(int fd, const KnownLogStart& known) {
  const std::optional<OpenedLog> opened = openedLog(fd);
  if (!opened) return std::nullopt;
  std::optional<std::vector<LogFrame>> start = knownFrames(fd, *opened, known);
  if (!start) return readLogFrames(fd);
  LogFrames log;
  log.header = opened->header;
  log.frames = std::move(*start);
  if (!walkFrames(fd, opened->size, known.checksum, log.frames.size(), log)) return std::nullopt;
  return log;
}

std::optional<std::vector<std::uint32_t>> pagesWrittenBeforeRestart(int fd,
                                                                    const KnownLogStart& known) {
  const std::optional<OpenedLog> opened = openedLog(fd);
  if (!opened) return std::nullopt;
  const LogHeader& header = opened->header;
  if (!header.checksumHolds || header.salt1 != known.salt1 + 1) return std::nullopt;
  const std::size_t frameBytes = frameBytesOf(header);
  const std::uint64_t frameCount = (opened->size - kLogHeaderBytes) / frameBytes;
  const std::size_t framesPerRead = std::max<std::size_t>(1, kLogReadBytes / frameBytes);
  const std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(framesPerRead * frameBytes);
  std::vector<std::uint32_t> pages;
  LogChecksum running = known.checksum;
  for (std::uint64_t first = known.frames; first < frameCount; first += framesPerRead) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(framesPerRead, frameCount - first));
    const std::uint64_t offset = kLogHeaderBytes + first * frameBytes;
    if (!readExactlyAt(fd, offset, buffer.get(), count * frameBytes)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* frame = buffer.get() + i * frameBytes;
      const std::uint32_t page = bigEndian32(frame);
      const std::uint32_t salt1 = bigEndian32(frame + 8);
      const std::uint32_t salt2 = bigEndian32(frame + 12);
      if (page != 0 && salt1 == known.salt1 && salt2 == known.salt2) {
        const LogChecksum next = summedThrough(header, running, frame);
        if (storesChecksum(frame, next)) {
          running = next;
          pages.push_back(page);
          continue;
        }
      }
      // This frame ends the old generation, unless the new one wrote it or is writing it:
      // a writer puts a frame's header down before its page, so a frame half written when
      // it was read shows the new salts when its header is read again.
      if (salt1 == header.salt1 && salt2 == header.salt2) return std::nullopt;
      std::uint8_t again[kFrameHeaderBytes];
      if (!readExactlyAt(fd, offset + i * frameBytes, again, sizeof again) ||
          !std::equal(again, again + sizeof again, frame)) {
        return std::nullopt;
      }
      return pages;
    }
  }
  // The file ends before a frame that shows where the old generation ended.
  return std::nullopt;
}

}  // namespace orvanel::knowledge::sqlite_log
