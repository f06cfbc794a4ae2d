// "input_plan": a short list of desktop steps run in order through the engine's dispatch,
// with a guard against keys and text that would land in another field than the text before.
#pragma once

#include "base/json.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// Checks the whole plan before anything runs: "observe_after" (a text: one of "semantic",
// "visual", "full", with the "pid" of a running application), then 1 to 32 step objects,
// then every step's "op" in the plan's list. Each step is dispatched as an ordinary request
// (so it is gated, audited, undoable and recorded on its own), with "dry_run" true in a dry
// run. A "type", "paste" or "key" step after text entry runs only while the input focus is
// still the field that text went to; otherwise its receipt is "input_focus_changed". The
// first failing step ends the plan with "input_plan_step_failed" and every receipt so far;
// after the last step the application may be observed (unifiedSnapshot), whose failure
// leaves the plan's outcome alone.
Json inputPlan(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
