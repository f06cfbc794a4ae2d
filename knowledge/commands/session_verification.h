// SessionVerification: whether an indexed session still says exactly what its native
// source (transcript file or OpenCode database) says, by canonical digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class KnowledgeRuntime;

struct SessionVerification {
  bool verified = false;              // every comparison matched
  std::int64_t indexedMessages = 0;   // stored messages
  std::int64_t sourceMessages = 0;    // messages read from the native source
  std::int64_t externalRecords = 0;   // distinct external source records authenticated
  std::int64_t externalBytes = 0;     // bytes of the distinct references authenticated
  bool completenessChecked = false;   // a native source existed, so the comparison was made
  std::string indexedDigest;          // canonical digest of the stored messages
  std::string sourceDigest;           // canonical digest of the native ones; "" when none read
  std::optional<std::string> reason;  // why `verified` is false; nothing when it is true
};

// Streams the stored messages (pages of 512, every external source record authenticated),
// re-reads the native source and compares. Reasons, in the order tested:
// "derived_or_synced_session_has_no_native_source", "native_session_missing" (OpenCode),
// "incomplete_source_record" and "session_identity_mismatch" (transcripts),
// "message_count_mismatch", "message_digest_mismatch". Errors are failures to read:
// session_not_found, the source records' errors, the transcript's attributes and reading
// errors, the OpenCode reader's errors.
KnowledgeResult<SessionVerification> verifySession(KnowledgeRuntime& runtime,
                                                   const std::string& key);

}  // namespace orvanel::knowledge
