// The running checksum of a write-ahead log: two 32-bit sums over pairs of 32-bit words,
// read in the byte order the log's magic number names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanel::knowledge::sqlite_log {

struct LogChecksum {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const LogChecksum&) const = default;
};

// The checksum continued from `seed` over `size` bytes (a multiple of 8) of `bytes`.
LogChecksum continueLogChecksum(LogChecksum seed, bool bigEndianWords, const std::uint8_t* bytes,
                                std::size_t size);

}  // namespace orvanel::knowledge::sqlite_log
