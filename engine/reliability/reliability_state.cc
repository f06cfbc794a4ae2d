// The undo stack's bound. Preparing an entry and running one back live in undo.cc, the
// recording in trajectory.cc.
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {

void ReliabilityState::pushUndo(UndoEntry entry) {
  undoStack.push_back(std::move(entry));
  while (undoStack.size() > kUndoStackLimit) undoStack.pop_front();
}

}  // namespace orvanel::engine
