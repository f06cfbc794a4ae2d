// The compact differences between a snapshot's observation and an earlier one of the same
// application.
#pragma once

#include <string>

#include "base/json.h"
#include "engine/desktop/target_record.h"

namespace orvanel::engine {

// The most ids each of "added", "changed" and "removed" lists.
inline constexpr std::size_t kMaxDifferenceIds = 64;

// The "diff" of a compact snapshot without a baseline.
Json emptyDifferences();

// The "diff" against a baseline: short ids added, changed (fingerprint differs) and removed,
// each list sorted ascending and cut at 64, with the full counts, the unchanged count and
// "truncated".
Json compactDifferences(const std::string& baseSnapshotId, const TargetObservation& baseline,
                        const TargetObservation& current);

}  // namespace orvanel::engine
