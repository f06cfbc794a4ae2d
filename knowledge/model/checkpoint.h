// Checkpoint: an operation long-running reads call between their steps, so that a caller
// (the indexing deadline) can stop them.
#pragma once

#include <functional>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// The indexing deadline's check, or one that does nothing. Its error ends the read
// unchanged.
using Checkpoint = std::function<KnowledgeStatus()>;

}  // namespace orvanel::knowledge
