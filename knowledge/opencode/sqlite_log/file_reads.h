// Positioned reads of whole byte ranges, the only way this folder reads files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanel::knowledge::sqlite_log {

// Reads exactly `size` bytes at `offset` into `buffer`, retrying short reads and EINTR.
// False on a read error or when the file ends first.
bool readExactly(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

// Big-endian integers, as both file formats store them.
inline std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}
inline std::uint32_t bigEndian16(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 8) | std::uint32_t{bytes[1]};
}

}  // namespace orvanel::knowledge::sqlite_log
