// Reads page 1's header fields.
#include "knowledge/opencode/sqlite_log/database_header.h"

#include <cstring>

#include "knowledge/opencode/sqlite_log/file_reads.h"

namespace orvanel::knowledge::sqlite_log {

std::optional<DatabaseHeader> parseDatabaseHeader(const std::uint8_t* bytes) {
  static constexpr char kMagicText[] = "SQLite format 3";  // with its terminating zero
  if (std::memcmp(bytes, kMagicText, sizeof kMagicText) != 0) return std::nullopt;
  DatabaseHeader header;
  header.pageSize = bigEndian16(bytes + 16);
  // 65536 does not fit the 16-bit field, so the format stores it as 1.
  if (header.pageSize == 1) header.pageSize = 65536;
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 1000 & 999 is 992.
  if (header.pageSize < 512 || header.pageSize > 65536 ||
      (header.pageSize & (header.pageSize - 1)) != 0) {
    return std::nullopt;
  }
  header.reservedBytes = bytes[20];
  // The subtraction cannot wrap, as one reserved byte count is at most 255 and the page at least
  // 512. A 512-byte page passes with 32 reserved bytes and fails with 33.
  if (header.usableSize() < 480) return std::nullopt;
  header.changeCounter = bigEndian32(bytes + 24);
  header.databasePages = bigEndian32(bytes + 28);
  header.freelistTrunk = bigEndian32(bytes + 32);
  header.freelistPages = bigEndian32(bytes + 36);
  header.schemaCookie = bigEndian32(bytes + 40);
  header.largestRoot = bigEndian32(bytes + 52);
  header.textEncoding = bigEndian32(bytes + 56);
  header.versionValidFor = bigEndian32(bytes + 92);
  return header;
}

}  // namespace orvanel::knowledge::sqlite_log
