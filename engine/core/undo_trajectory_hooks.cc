// The undo and trajectory hooks the gate calls around every request. Reliable execution
// owns what they do; until its handlers exist there is nothing to undo or record.
#include "engine/core/native_engine.h"

namespace orvanel::engine {

std::optional<Json> NativeEngine::prepareUndo(const Json& /*request*/) { return std::nullopt; }

void NativeEngine::pushUndo(const Json& /*inverse*/) {}

void NativeEngine::recordSuccessfulOperation(const Json& /*request*/) {}

}  // namespace orvanel::engine
