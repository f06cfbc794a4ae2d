// The knowledge reads the command line hands to a running local service, whose file
// notifications keep their refresh cheap.
#pragma once

#include <optional>

#include "base/environment.h"
#include "base/user_folders.h"
#include "engine/protocol/command_outcome.h"
#include "knowledge/commands/knowledge_request.h"

namespace orvanel::engine {

// When `request` is a knowledge command the service answers (WatchedKnowledgeReads::answers)
// and something exists at the default socket path of `folders`, asks that service for "knowledge_read"
// with the request's words and `environment` and answers the command's outcome from its reply: the same
// bytes and status the command gives in this process, however long (up to the knowledge reply
// limit both ends share, kMaximumKnowledgeReplyBytes). Nothing when the request is
// not such a command, no file is at the socket path, or no valid answer came back (the service
// refused, was busy, is gone or older, or the output passed the shared limit): the caller then
// runs the command itself, which is safe because these commands only read and refresh the
// store.
std::optional<CommandOutcome> knowledgeReadAtService(const knowledge::KnowledgeRequest& request,
                                                     const Environment& environment,
                                                     const ProgramFolders& folders);

}  // namespace orvanel::engine
