// Verb family table (to be filled).
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {

std::span<const VerbRule> inputVerbRules() { return {}; }

}  // namespace orvanel::engine
