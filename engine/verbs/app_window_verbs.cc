// Verb family table (to be filled).
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {

std::span<const VerbRule> appWindowVerbRules() { return {}; }

}  // namespace orvanel::engine
