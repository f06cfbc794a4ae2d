// The write-ahead log read as SQLite's recovery reads it: its header, then its frames
// while their salts and running checksum hold, kept through the last commit frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "knowledge/opencode/sqlite_log/log_checksum.h"

namespace orvanel::knowledge::sqlite_log {

inline constexpr std::size_t kLogHeaderBytes = 32;
inline constexpr std::size_t kFrameHeaderBytes = 24;

struct LogHeader {
  bool bigEndianChecksum = true;
  std::uint32_t pageSize = 0;
  std::uint32_t salt1 = 0;
  std::uint32_t salt2 = 0;
  // The checksum the header stores; `checksumHolds` when it matches its first 24 bytes
  // (a log whose header fails it has no valid frame).
  LogChecksum checksum;
  bool checksumHolds = false;
};

// The header in the first 32 bytes of a log; nothing for a wrong magic number, version or
// page size.
std::optional<LogHeader> parseLogHeader(const std::uint8_t* bytes);

struct LogFrame {
  std::uint32_t page = 0;
  std::uint32_t databasePages = 0;  // the database's size after a commit frame, else 0
  LogChecksum checksum;             // the running checksum through this frame (zero for
                                    // a frame readLogFramesAfter took from its header)
};

// The log's valid frames, from the first through the last valid commit frame.
struct LogFrames {
  LogHeader header;
  std::vector<LogFrame> frames;

  // The running checksum after `count` frames (the header's with none).
  LogChecksum checksumAfter(std::size_t count) const {
    return count == 0 ? header.checksum : frames[count - 1].checksum;
  }
};

// Reads the log open at `fd`: nothing when it is shorter than its header, its header is
// not a log header, or a read fails.
std::optional<LogFrames> readLogFrames(int fd);

// What an earlier read found at the start of a log: its salts, and that its first `frames`
// frames were valid with `checksum` the running checksum after them.
struct KnownLogStart {
  std::uint32_t salt1 = 0;
  std::uint32_t salt2 = 0;
  std::uint32_t frames = 0;
  LogChecksum checksum;
};

// The log as readLogFrames reads it, reading again only what was written after `known`:
// when the header still holds `known`'s salts and frame `known.frames` is a commit frame
// of those salts whose own bytes, continued from the checksum the frame before it stores,
// sum to `known.checksum`, the frames before it are taken from their 24-byte headers
// alone (page number and database size; their running checksums are left zero) and the
// walk with every check resumes after it. Frames that were valid once stay as they were
// until the log restarts, which changes the salts. Anything else (another generation, a
// shorter log, a frame that no longer sums up) is read by readLogFrames from the start.
std::optional<LogFrames> readLogFramesAfter(int fd, const KnownLogStart& known);

// The pages that frames of the generation `known` describes wrote after its first
// `known.frames` frames, when the log at `fd` has since restarted exactly once (its header's
// first salt is one more than `known.salt1`, as every restart makes it) and those frames
// can be shown to be all there were: they still follow frame `known.frames` in the file,
// each with the known salts and the running checksum continued from `known.checksum`, and
// the frame after them lies wholly within the file, carries neither the new generation's
// salts nor a continuation of the old one, and still reads so once the walk is done. A
// restart rewrites the log from its first frame without cutting it, so such a frame shows
// the old generation ended there; the new generation's own frames are not listed.
// Nothing otherwise: the log was cut or emptied (a truncating checkpoint, a size limit,
// a new file), the new generation has written past the known frames, a writer was seen
// at the frame after them, or a read failed.
std::optional<std::vector<std::uint32_t>> pagesWrittenBeforeRestart(int fd,
                                                                    const KnownLogStart& known);

}  // namespace orvanel::knowledge::sqlite_log
