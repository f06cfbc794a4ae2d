// The hooks do nothing yet: no handler of reliable execution exists.
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {

std::optional<Json> ReliabilityState::prepareUndo(const Json& /*request*/) { return std::nullopt; }

void ReliabilityState::pushUndo(const Json& /*inverse*/) {}

void ReliabilityState::recordSuccessfulOperation(const Json& /*request*/) {}

}  // namespace orvanel::engine
