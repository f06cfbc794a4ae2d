// Trajectories: recording successful operations, the document a recording ends in, and
// replaying a document's steps through the engine's dispatch.
#pragma once

#include "base/json.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {

// "trajectory_record_start": reads "name" (default "trajectory"); one recording at a time
// ("trajectory_already_recording").
Json startTrajectory(OperationContext& context, const Json& request);

// "trajectory_record_stop": ends the recording at once, whatever follows, and answers its
// document under "trajectory". With an "output" text the document is also written there
// as a new owner-only file, by the caller-named-file rule (engine/core/caller_named_file.h:
// never over an existing file, never one of the engine's own); the failures of a path or a
// write carry the document too, so that the recorded steps are never lost.
Json stopTrajectory(OperationContext& context, const Json& request);

// "trajectory_replay": the steps of "steps" (an array of objects), else of the file at
// "path" (read with readReliabilityFile, 2 MiB at most); 1 to 512 recordable steps, checked
// before any runs. Each step runs with "_skip_history" true (and "dry_run" true for a dry
// replay); the first failing step ends the replay with "status" "partial", still "ok".
Json replayTrajectory(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
