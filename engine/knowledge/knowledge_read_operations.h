// The knowledge reads the local service answers for the engine's own command line, so
// that their refresh follows file notifications the service keeps instead of looking at
// every transcript.
#pragma once

#include <cstddef>
#include <span>

#include "engine/core/operation.h"

namespace orvanel::engine {

// A knowledge read answers with what the command prints in its own process, which only
// memory bounds, so it has limits of its own, far above other replies', shared by the
// service and its client: the service never computes an answer its client would refuse. The
// service sends outputs (both streams together) of at most kMaximumKnowledgeOutputBytes and
// declines a longer one ("knowledge_output_too_large"); the client takes a reply line of at
// most kMaximumKnowledgeReplyBytes, room for such an output escaped byte by byte as
// "\u00XX" (six bytes, the longest escape there is) and its envelope.
inline constexpr std::size_t kMaximumKnowledgeOutputBytes = std::size_t{1} << 31;
inline constexpr std::size_t kMaximumKnowledgeReplyBytes =
    6 * kMaximumKnowledgeOutputBytes + 1048576;

// The "knowledge_read" row. Its request carries "words" (the knowledge command's words, as
// KnowledgeRequest::read takes them) and "environment" (the caller's environment, an
// object of texts); it answers "standard_output", "standard_error" and "status": exactly
// what the command run in the caller's own process would print and exit with. Only words whose
// request WatchedKnowledgeReads::answers are run; others answer "invalid_request". One read
// runs at a time: a read that comes while another runs is answered "service_busy" at once,
// never queued, so a long read never holds up another client, whose command then runs in
// its own process.
std::span<const Operation> knowledgeReadOperations();

}  // namespace orvanel::engine
