// The digest of one OpenCode session's rows, by which a read tells a session changed since
// it was stored.
#pragma once

#include <string>
#include <vector>

#include "knowledge/opencode/opencode_session_mapping.h"

namespace orvanel::knowledge::OpenCodeReader {

// The digest parseChanged gives a session's rows: `row` the six session texts, then the
// message rows in read order, each with its part rows ([message_id, id, data]) summed so
// that their order does not count (parts are ordered by their ids, which the sum covers).
std::string sessionDigest(const std::vector<std::string>& row,
                          const std::vector<OpenCodeMessageRow>& messageRows,
                          const OpenCodePartGroups& partsByMessage);

}  // namespace orvanel::knowledge::OpenCodeReader
