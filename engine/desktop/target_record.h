// The cached desktop targets of a semantic snapshot and the observations kept for compact
// differences. Target collection fills these in; acting reads the records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// One cached desktop target of the current snapshot.
struct TargetRecord {
  platform::Element element;
  std::string snapshot;  // the snapshot id under which it was collected
  platform::ProcessId pid = 0;
  std::string appName;
  std::string bundleID;
  bool requiresFrontmost = false;  // acting then needs the application still frontmost
  std::string label;               // the full label, never shortened
  std::string role;
  std::vector<std::string> actions;
  bool enabled = true;
};

// The targets one snapshot observed, kept for compact differences.
struct TargetObservation {
  std::string appKey;  // bundle id, "|", process id
  // Full semantic id -> {"semantic_id", "label_sha256", "role", "enabled", "action_count",
  // "fingerprint"}.
  std::map<std::string, Json> targets;
};

}  // namespace orvanel::engine
