// Session log discovery and the scan: finding the Codex session logs within limits, bringing
// each log's cached record up to date, probing the newest log for rate limits, and summing
// the records, each session once, into totals with a coverage report.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/sha256.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/usage/native_usage_cache.h"
#include "engine/usage/usage_line_accounting.h"

namespace orvanel::engine {

inline constexpr std::size_t kUsageMaximumSources = 100000;
inline constexpr std::size_t kUsageIdentityPrefixBytes = 64;
inline constexpr std::int64_t kUsageScanSeconds = 30;
inline constexpr std::uint64_t kUsageRateProbeBytes = 2097152;

struct NativeUsageDiscoveryLimits {
  std::int64_t maximumEntries = 200000;
  std::int64_t maximumDepth = 16;
  std::uint64_t maximumBytes = 1099511627776ULL;
  MonotonicTime deadline{};  // on the scan's clock
  std::int64_t deadlineMilliseconds = 2000;
};

struct NativeUsageDiscovery {
  std::vector<NativeUsageSource> sources;
  bool truncated = false;
  std::int64_t visitedEntries = 0;
  std::uint64_t visitedBytes = 0;
  std::int64_t maximumDepthVisited = 0;
  std::set<std::string> limitReasons;
};

struct ScanResult {
  CounterMap totals;
  PeriodMap hourly;
  PeriodMap daily;
  PeriodMap monthly;
  std::optional<std::string> rateTimestamp;
  std::optional<Json> rateLimits;
  Json coverage;  // the 28-key report
  PeriodMap costBuckets;
};

// Walks the folder (opened following links; nothing below it is followed), names in byte
// order, a folder's contents right after it, hidden names skipped. A missing folder is an
// empty, complete discovery; one that cannot be opened otherwise is truncated with
// "source_unavailable". A name that is not valid UTF-8 counts as an entry (and its size as
// passed bytes) but is neither listed nor entered. Never fails.
NativeUsageDiscovery discoverSources(const std::string& root,
                                     const NativeUsageDiscoveryLimits& limits, const Clock& clock);

// One scan over the cache (see the header comment). `byteBudget` bounds the log bytes read.
ToolResult<ScanResult> scan(const std::string& root, bool includeArchive, NativeUsageCache& cache,
                            std::int64_t byteBudget, const NativeUsageDiscoveryLimits& limits,
                            const Clock& clock);

// The SHA-256 state after the file's first `length` bytes. Fails with "usage_source_changed"
// when the file ends before, or is no regular file; with "local_tool_failed" when it cannot
// be opened or read.
ToolResult<Sha256Stream> digestPrefixState(const std::string& path, std::uint64_t length);

// The same digest as 64 lower-case hexadecimal characters.
ToolResult<std::string> digestPrefix(const std::string& path, std::uint64_t length);

// The newest rate-limit observation in the log's last 2 MiB, as (timestamp, compact JSON);
// adds the bytes read to `bytesRead`.
ToolResult<std::optional<std::pair<std::string, std::string>>> latestRateLimit(
    const NativeUsageSource& source, std::int64_t& bytesRead);

}  // namespace orvanel::engine
