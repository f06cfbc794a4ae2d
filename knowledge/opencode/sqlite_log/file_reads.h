// Positioned reads of whole byte ranges (readExactlyAt), the only way this folder reads
// files, and the big-endian integers both file formats store.
#pragma once

#include <cstdint>

#include "knowledge/readers/regular_file.h"

namespace orvanel::knowledge::sqlite_log {

// Big-endian integers, as both file formats store them.
inline std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}
inline std::uint32_t bigEndian16(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 8) | std::uint32_t{bytes[1]};
}

}  // namespace orvanel::knowledge::sqlite_log
