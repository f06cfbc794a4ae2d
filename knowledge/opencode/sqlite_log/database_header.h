// The fields of a database's first 100 bytes that decide how its pages read and whether
// its schema is the one seen before.
#pragma once

#include <cstdint>
#include <optional>

namespace orvanel::knowledge::sqlite_log {

inline constexpr std::size_t kDatabaseHeaderBytes = 100;

struct DatabaseHeader {
  std::uint32_t pageSize = 0;
  std::uint32_t reservedBytes = 0;
  std::uint32_t changeCounter = 0;
  std::uint32_t databasePages = 0;  // trustworthy only when `pagesFieldValid()`
  std::uint32_t freelistTrunk = 0;
  std::uint32_t freelistPages = 0;
  std::uint32_t schemaCookie = 0;
  std::uint32_t largestRoot = 0;  // non-zero when pointer-map pages exist
  std::uint32_t textEncoding = 0;
  std::uint32_t versionValidFor = 0;

  std::uint32_t usableSize() const { return pageSize - reservedBytes; }
  bool pagesFieldValid() const { return databasePages != 0 && changeCounter == versionValidFor; }
};

// The header at the start of page 1; nothing without the format's magic text, with a page
// size that is not a power of two from 512 to 65536, or with a usable size under 480.
std::optional<DatabaseHeader> parseDatabaseHeader(const std::uint8_t* bytes);

}  // namespace orvanel::knowledge::sqlite_log
