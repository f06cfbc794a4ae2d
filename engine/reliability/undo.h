// "undo": runs the newest inverse request of the engine's undo stack, once its target is
// still in front.
#pragma once

#include "base/json.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// Reads only "dry_run". An empty stack answers "undo_empty" (a dry run too); a dry run
// answers {"operation": "undo", "status": "planned", "remaining"}. Otherwise the newest
// entry's target is checked first: when its application, window or field is no longer in
// front nothing runs, the entry stays and the answer is "undo_target_changed". A window
// restore runs windowGeometry directly (a move, then a resize when the move succeeded);
// every other inverse goes through the context's dispatch. A failed inverse goes back on
// top unchanged and its own reply is the answer.
Json undoLast(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
