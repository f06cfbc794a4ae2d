// ReliabilityState: the undo stack and the trajectory recording, kept across requests (so
// only a long-lived engine, the service's, carries them from one request to the next). The
// gate calls its three hooks around every request.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The rows of the reliable-execution family.
std::span<const Operation> reliabilityOperations();

// What an inverse request belongs to, checked before undo runs it, so that an undo never
// lands in another application, window or field than the one the operation changed.
struct UndoTarget {
  enum class Kind {
    kNone,    // the inverse names its own target (clipboard, activation)
    kInput,   // typing or pasting: the frontmost application and its focused field
    kWindow,  // a window operation: the application and the window it changed
  };
  Kind kind = Kind::kNone;
  platform::ProcessId pid = 0;
  // kInput: the "pid:window:element" focus identity, when there was a focused field.
  std::optional<std::string> focusIdentity;
  // kWindow: the window's element identity.
  std::uint64_t windowIdentity = 0;
};

// One undo stack entry: the inverse request as undo dispatches and reports it, and its target.
struct UndoEntry {
  Json inverse;
  UndoTarget target;
};

inline constexpr std::size_t kUndoStackLimit = 64;
inline constexpr std::size_t kTrajectoryStepLimit = 512;

class ReliabilityState {
 public:
  // The entry that undoes `request`, or nothing (a dry run, an operation that cannot be
  // reversed, or a state that cannot be read). Reads the desktop; changes nothing.
  std::optional<UndoEntry> prepareUndo(OperationContext& context, const Json& request);
  // Puts an entry on top of the undo stack, dropping the oldest beyond kUndoStackLimit.
  void pushUndo(UndoEntry entry);
  // Appends a successful request to an active trajectory recording: not one marked
  // "_skip_history" true or "dry_run" true, only a recordable operation, at most
  // kTrajectoryStepLimit steps (further ones are dropped silently), "_skip_history" removed.
  void recordSuccessfulOperation(const OperationRegistry& operations, const Json& request);

  // Newest last.
  std::deque<UndoEntry> undoStack;
  bool trajectoryRecording = false;
  std::string trajectoryName;
  std::vector<Json> trajectorySteps;
};

}  // namespace orvanel::engine
