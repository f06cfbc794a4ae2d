// Differences by semantic id; lists are sorted so that the same scene gives the same reply.
#include "engine/desktop/target_differences.h"

#include <algorithm>
#include <vector>

namespace orvanel::engine {
namespace {

Json reported(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  if (ids.size() > kMaxDifferenceIds) ids.resize(kMaxDifferenceIds);
  return ids;
}

std::string shortId(const std::string& semanticId) { return semanticId.substr(0, 16); }

}  // namespace

Json emptyDifferences() {
  return Json{{"base_snapshot_id", nullptr},
              {"added", Json::array()},
              {"changed", Json::array()},
              {"removed", Json::array()},
              {"unchanged_count", 0}};
}

Json compactDifferences(const std::string& baseSnapshotId, const TargetObservation& baseline,
                        const TargetObservation& current) {
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;
  std::int64_t unchanged = 0;
  for (const auto& [semanticId, entry] : current.targets) {
    const auto before = baseline.targets.find(semanticId);
    if (before == baseline.targets.end()) {
      added.push_back(shortId(semanticId));
    } else if (before->second.value("fingerprint", Json()) != entry.value("fingerprint", Json())) {
      changed.push_back(shortId(semanticId));
    } else {
      ++unchanged;
    }
  }
  for (const auto& [semanticId, entry] : baseline.targets) {
    if (current.targets.count(semanticId) == 0) removed.push_back(shortId(semanticId));
  }
  const bool truncated = added.size() > kMaxDifferenceIds || changed.size() > kMaxDifferenceIds ||
                         removed.size() > kMaxDifferenceIds;
  Json diff{{"base_snapshot_id", baseSnapshotId}, {"added_count", added.size()},
            {"changed_count", changed.size()},    {"removed_count", removed.size()},
            {"unchanged_count", unchanged},       {"truncated", truncated}};
  diff["added"] = reported(std::move(added));
  diff["changed"] = reported(std::move(changed));
  diff["removed"] = reported(std::move(removed));
  return diff;
}

}  // namespace orvanel::engine
