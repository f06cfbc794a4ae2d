// "effect_trace": one step run between two observations of what is in front, where the
// pointer is and what the main display shows.
#pragma once

#include "base/json.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// {"frontmost_bundle_id", "frontmost_pid", "pointer": {"x", "y"}} and, only when screen
// capture is permitted and the main display could be captured and encoded,
// "screen_sha256". Never fails: what cannot be read takes "", 0 or {"x": 0, "y": 0}.
Json effectState(OperationContext& context);

// Reads "step" (an object whose "op" is recordable, else "invalid_effect_step"), takes the
// state, dispatches the step unchanged, takes the state again and answers both, the step's
// reply as "action", whether the two states differ, and the step's time on the desktop's
// clock as "elapsed_ms". A failing step is still a successful trace.
Json traceEffect(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
