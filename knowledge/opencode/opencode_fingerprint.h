// OpenCodeFingerprint: one digest over the OpenCode file set's identities, sizes, times
// and a sample of its write-ahead log, plus the main file's size and modification time.
// Equal fingerprints taken before and after a read mean that nothing changed the set.
#pragma once

#include <cstdint>
#include <string>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct OpenCodeFingerprint {
  std::string value;       // 64 lowercase hexadecimal digits
  std::int64_t size = 0;   // the main file's size; 0 when it is absent
  double modified = 0;     // the main file's modification time, seconds since 1970

  bool operator==(const OpenCodeFingerprint&) const = default;

  // Binds the set of `database` (OpenCodeBoundFiles::bind with the limit), checks its
  // identity, describes each component (absent: {"present": false, "suffix"}; present:
  // device and inode; for the main file and "-wal" also size and modification time; for
  // the main file its status-change time; for "-wal" its sample digest; what readers
  // change in "-wal" and "-shm" is left out), checks the identity again and hashes the
  // description list's compact
  // sorted-key JSON. Reads at most 8192 bytes of the log and none of the main file. Fails
  // with the binding, identity and sample errors; no descriptor stays open.
  static KnowledgeResult<OpenCodeFingerprint> capture(const std::string& database,
                                                      std::int64_t maximumDatabaseBytes);

  // SHA-256 (lowercase hexadecimal) of the decimal text of `length`, then the first
  // min(length, 4096) bytes of the file, then, when `length` exceeds 4096, its last
  // min(length - 4096, 4096) bytes, read by position from `descriptor`. opencode_
  // fingerprint_failed "Could not read an OpenCode SQLite journal" when a read fails or
  // the file ends early.
  static KnowledgeResult<std::string> sampleDigest(int descriptor, std::int64_t length);
};

}  // namespace orvanel::knowledge
