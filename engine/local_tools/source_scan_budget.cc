// The scan budget and its defaults.
#include "engine/local_tools/source_scan_budget.h"

#include <algorithm>
#include <chrono>

#include "engine/local_tools/local_tool_options.h"

namespace orvanel::engine {

// The deadline is fixed once, here, so later checks compare against a point in time and not a
// remaining duration. It is computed from the parameter `clock`, because `deadline_` is declared
// before `clock_` and is therefore initialised first.
SourceScanBudget::SourceScanBudget(std::int64_t maximumEntries, std::int64_t maximumBytes,
                                   std::int64_t maximumDepth, std::int64_t deadlineMilliseconds,
                                   const Clock& clock)
    : maximumEntries_(maximumEntries),
      maximumBytes_(maximumBytes),
      maximumDepth_(maximumDepth),
      deadline_(clock.monotonicNow() +
                std::chrono::milliseconds(std::max<std::int64_t>(0, deadlineMilliseconds))),
      clock_(clock) {}

LocalToolError sourceScanTimeout() {
  return {"source_scan_timeout", "source scan exceeded its execution deadline"};
}

ToolStatus SourceScanBudget::checkDeadline() const {
  // The comparison is strict: with a 5,000 ms deadline a reading at exactly 5,000 ms passes and
  // one at 5,001 ms fails.
  if (clock_.monotonicNow() > deadline_) return sourceScanTimeout();
  return toolSuccess();
}

ToolStatus SourceScanBudget::visitEntry(std::int64_t depth) {
  if (ToolStatus status = checkDeadline(); !status) return status;
  if (depth < 0 || depth > maximumDepth_) {
    return LocalToolError{"source_scan_depth_limit", "source scan exceeded its depth limit"};
  }
  // Tested before the increment, so with a maximum of 2 the first two entries pass and the third
  // fails with the count still at 2.
  if (visitedEntries_ >= maximumEntries_) {
    return LocalToolError{"source_scan_entry_limit", "source scan exceeded its entry limit"};
  }
  ++visitedEntries_;
  return toolSuccess();
}

ToolStatus SourceScanBudget::consumeBytes(std::int64_t count) {
  // Reaching the maximum exactly is allowed: with a maximum of 100 and 60 consumed, 40 more pass,
  // and one further byte fails.
  if (consumedBytes_ + count > maximumBytes_) {
    return LocalToolError{"source_scan_byte_limit",
                          "source scan exceeded its aggregate byte limit"};
  }
  consumedBytes_ += count;
  return toolSuccess();
}

SourceScanBudget sourceScanBudget(const LocalToolsContext& context) {
  const Environment& environment = context.environment;
  // Chosen by presence, not by value: once the first variable exists, the second is not consulted.
  const std::string entriesVariable = environment.count("ORVANEL_SOURCE_SCAN_MAX_ENTRIES") != 0
                                          ? "ORVANEL_SOURCE_SCAN_MAX_ENTRIES"
                                          : "ORVANEL_SOURCE_SCAN_MAX_FILES";
  return SourceScanBudget(
      boundedEnvironmentInt(environment, entriesVariable, 50'000, 1),
      boundedEnvironmentInt(environment, "ORVANEL_SOURCE_SCAN_MAX_BYTES", 67'108'864, 1),
      boundedEnvironmentInt(environment, "ORVANEL_SOURCE_SCAN_MAX_DEPTH", 64, 1),
      boundedEnvironmentInt(environment, "ORVANEL_SOURCE_SCAN_DEADLINE_MS", 5'000, 0),
      context.clock);
}

}  // namespace orvanel::engine
