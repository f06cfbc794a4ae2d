// ReliabilityState: the undo stack and the trajectory recording, kept across requests.
// The gate calls its three hooks around every request; reliable execution owns what they
// do, and until its handlers exist there is nothing to undo or record.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/core/operation.h"

namespace orvanel::engine {

// The rows of the reliable-execution family.
std::span<const Operation> reliabilityOperations();

class ReliabilityState {
 public:
  // The inverse request that undoes `request`, or nothing. Changes nothing.
  std::optional<Json> prepareUndo(const Json& request);
  // Appends an inverse request to the undo stack.
  void pushUndo(const Json& inverse);
  // Appends a successful request to an active trajectory recording.
  void recordSuccessfulOperation(const Json& request);

  std::vector<Json> undoStack;
  bool trajectoryRecording = false;
  std::string trajectoryName;
  std::vector<Json> trajectorySteps;
};

}  // namespace orvanel::engine
