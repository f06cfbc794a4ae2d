// UsageAccounting: the answer of one usage operation from the Codex CLI's own session logs,
// read incrementally through the private, locked usage cache.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/usage/native_usage_cache.h"
#include "engine/usage/usage_cache_storage.h"
#include "engine/usage/usage_line_accounting.h"

namespace orvanel::engine {

// What one usage call reads of its process.
struct UsageContext {
  explicit UsageContext(const Clock& clock) : clock(clock) {}

  const Clock& clock;  // the caller's, which must outlive the call: its deadlines
  Environment environment;
  // The engine's folders, resolved where it started: the home folder the sessions lie
  // below by default, and the data folder of the cache.
  ProgramFolders folders;
  std::string workingDirectory;  // absolute; "/proc/self/cwd" when it could not be read
  UsageCacheFileSystem fileSystem;
};

class UsageAccounting {
 public:
  // The result document of "totals", "rate-limits", "hourly", "daily", "monthly", "health"
  // or "version" (any other name gets only the shared keys): settings from the environment,
  // one scan under the cache lock, then the counters, rows or rate limits and the coverage.
  // Fails with the cache's or the scan's LocalToolError; the cache is then not saved.
  static ToolResult<Json> snapshot(const std::string& operation, const UsageContext& context);

  // The variable as a decimal integer (optional sign, digits, 64 bits), or `fallback` when it
  // is absent, empty or not one; then raised to `minimum` and lowered to `maximum`. Unlike
  // the local tools' limits, a usage limit may be raised up to its maximum.
  static std::int64_t boundedEnvironmentInt(const Environment& environment, const std::string& name,
                                            std::int64_t fallback, std::int64_t minimum,
                                            std::int64_t maximum);

  // The newest `limit` periods, keys in descending text order: [{"period", "token_usage"}].
  static Json periodRows(const PeriodMap& periods, std::size_t limit);

  // The "cost" object: native logs carry no prices.
  static Json unsupportedCost();

  // The sessions folder and the cache location the context chooses, standardized; the cache
  // location is not yet canonical.
  static std::string sessionsRoot(const UsageContext& context);
  static std::string cacheLocation(const UsageContext& context);
};

// Counter maps as JSON objects of the six counters.
Json counterJson(const CounterMap& counters);

}  // namespace orvanel::engine
