// The knowledge reads the local service answers for the engine's own command line, so
// that their refresh follows file notifications the service keeps instead of looking at
// every transcript.
#pragma once

#include <span>

#include "engine/core/operation.h"

namespace orvanel::engine {

// The "knowledge_read" row. Its request carries "words" (the knowledge command's words, as
// OrvanelKnowledgeCLI::run takes them) and "environment" (the caller's environment, an
// object of texts); it answers "standard_output", "standard_error" and "status": exactly
// what the command run in the caller's own process would print and exit with. Only words
// that WatchedKnowledgeReads::answers are run; others answer "invalid_request".
std::span<const Operation> knowledgeReadOperations();

}  // namespace orvanel::engine
