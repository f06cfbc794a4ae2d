// The log's checksum, word pair by word pair.
#include "knowledge/opencode/sqlite_log/log_checksum.h"

#include <cstring>

namespace orvanel::knowledge::sqlite_log {

LogChecksum continueLogChecksum(LogChecksum seed, bool bigEndianWords, const std::uint8_t* bytes,
                                std::size_t size) {
  std::uint32_t s1 = seed.first;
  std::uint32_t s2 = seed.second;
  // Shifts build each word, so the host's own byte order does not matter. Sums wrap modulo 2^32.
  if (bigEndianWords) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const std::uint8_t* x = bytes + i;
      s1 += ((std::uint32_t{x[0]} << 24) | (std::uint32_t{x[1]} << 16) |
             (std::uint32_t{x[2]} << 8) | x[3]) +
            s2;
      // Uses the `s1` just updated, so the order of the two sums matters: from a zero seed, words
      // 1, 2, 3, 4 give (1, 3), then (7, 14).
      s2 += ((std::uint32_t{x[4]} << 24) | (std::uint32_t{x[5]} << 16) |
             (std::uint32_t{x[6]} << 8) | x[7]) +
            s1;
    }
  } else {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const std::uint8_t* x = bytes + i;
      s1 += (std::uint32_t{x[3]} << 24 | std::uint32_t{x[2]} << 16 | std::uint32_t{x[1]} << 8 |
             x[0]) +
            s2;
      s2 += (std::uint32_t{x[7]} << 24 | std::uint32_t{x[6]} << 16 | std::uint32_t{x[5]} << 8 |
             x[4]) +
            s1;
    }
  }
  // Both sums are the whole state, so passing them back as the seed continues over the next bytes
  // as if in one call.
  return {s1, s2};
}

}  // namespace orvanel::knowledge::sqlite_log
