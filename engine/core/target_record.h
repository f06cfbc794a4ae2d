// The cached desktop targets of a semantic snapshot and the observations kept for compact
// differences. Target collection fills these in.
#pragma once

#include <string>

namespace orvanel::engine {

// One cached desktop target of the current snapshot.
struct TargetRecord {
  std::string id;
  std::string snapshot;
  // The target's application, named in the audit records of "act".
  std::string appName;
  std::string bundleID;
};

// The targets one snapshot observed, kept for compact differences.
struct TargetObservation {
  std::string appKey;
};

}  // namespace orvanel::engine
