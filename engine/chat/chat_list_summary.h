// The summary chat-list gives of one archive file, kept beside the file once it has been
// read, so that listing parses no archive whole a second time.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace orvanel::engine {

// The summary of the archive file `name` (a file name ending in ".json") in the archive
// folder `folder`: {"id", "name", "messages" (the number of records), "ingested_at",
// "source_name"}, texts that are absent or not texts given as the empty text; nothing when
// the file is not listed (it cannot be read as ChatArchive::load reads an archive, or its
// "messages" is not a list of objects). The folder must already be checked private.
//
// The first call on a file reads it whole and keeps what it found in the hidden owner-only
// file ".NAME.summary" of the folder, tied to the identity of the file it read (device,
// inode, size, modification and change times, taken from the open descriptor before and
// after the read). A later call reads only that summary while the file keeps that
// identity; a file replaced, rewritten or changed in any way is read whole again and its
// summary kept afresh. A summary that cannot be kept (a read-only folder) or read (damaged,
// another user's, a link) is never the answer: the file is then read whole.
std::optional<Json> chatListSummary(const std::string& folder, const std::string& name);

}  // namespace orvanel::engine
