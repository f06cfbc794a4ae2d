// A session's digest: its session row, then each message row with the sum of its parts.
#include "knowledge/opencode/opencode_session_digest.h"

#include <string_view>

#include "knowledge/opencode/opencode_row_digests.h"

namespace orvanel::knowledge::OpenCodeReader {

// Hashes the raw row texts without parsing any JSON, so two spellings of one JSON value are
// different input. A message with no entry in partsByMessage still reaches the digester, with a
// sum to which nothing was added.
std::string sessionDigest(const std::vector<std::string>& row,
                          const std::vector<OpenCodeMessageRow>& messageRows,
                          const OpenCodePartGroups& partsByMessage) {
  OpenCodeRowHasher hasher;
  OpenCodeSessionDigester digester(row);
  for (const OpenCodeMessageRow& message : messageRows) {
    OpenCodePartSum sum;
    if (auto parts = partsByMessage.find(message.id); parts != partsByMessage.end()) {
      for (const OpenCodeRow& part : parts->second) {
        // Columns that a short part row lacks are hashed as empty text instead of being read out
        // of bounds.
        sum.add(hasher.hash({part.size() > 0 ? std::string_view(part[0]) : std::string_view(),
                             part.size() > 1 ? std::string_view(part[1]) : std::string_view(),
                             part.size() > 2 ? std::string_view(part[2]) : std::string_view()}));
      }
    }
    digester.message(hasher.hash({message.id, message.timeCreated, message.data}), sum);
  }
  return digester.hexDigest();
}

}  // namespace orvanel::knowledge::OpenCodeReader
