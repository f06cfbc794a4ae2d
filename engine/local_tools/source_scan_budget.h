// SourceScanBudget: the one bound on entries, depth, bytes and time that every scan of a
// local-tools command draws on. A struck bound fails the whole command.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/local_tools_context.h"

namespace orvanel::engine {

class SourceScanBudget {
 public:
  // The deadline is the clock now plus max(0, deadlineMilliseconds); `clock` must outlive
  // the budget.
  SourceScanBudget(std::int64_t maximumEntries, std::int64_t maximumBytes,
                   std::int64_t maximumDepth, std::int64_t deadlineMilliseconds,
                   const Clock& clock);

  // Counts one visited entry at `depth` (a direct child of the root is depth 1). Fails,
  // counting nothing, with "source_scan_timeout" once the deadline has passed, then
  // "source_scan_depth_limit" for a depth outside [0, maximumDepth], then
  // "source_scan_entry_limit" once maximumEntries entries were counted.
  ToolStatus visitEntry(std::int64_t depth);

  // "source_scan_timeout" once the clock is past the deadline.
  ToolStatus checkDeadline() const;

  // Counts `count` bytes read by a bounded text read; "source_scan_byte_limit", counting
  // nothing, when the total would pass maximumBytes.
  ToolStatus consumeBytes(std::int64_t count);

  std::int64_t visitedEntries() const { return visitedEntries_; }
  std::int64_t consumedBytes() const { return consumedBytes_; }

 private:
  std::int64_t maximumEntries_;
  std::int64_t maximumBytes_;
  std::int64_t maximumDepth_;
  MonotonicTime deadline_;
  const Clock& clock_;
  std::int64_t visitedEntries_ = 0;
  std::int64_t consumedBytes_ = 0;
};

// A fresh budget from the command's environment; each limit can only be lowered there:
// ORVANEL_SOURCE_SCAN_MAX_ENTRIES (or, when that is not set at all,
// ORVANEL_SOURCE_SCAN_MAX_FILES) 50,000, min 1; ORVANEL_SOURCE_SCAN_MAX_BYTES 64 MiB,
// min 1; ORVANEL_SOURCE_SCAN_MAX_DEPTH 64, min 1; ORVANEL_SOURCE_SCAN_DEADLINE_MS 5,000,
// min 0.
SourceScanBudget sourceScanBudget(const LocalToolsContext& context);

LocalToolError sourceScanTimeout();

}  // namespace orvanel::engine
