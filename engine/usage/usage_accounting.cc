// The usage snapshot: settings, limits, one locked scan, and the result document.
#include "engine/usage/usage_accounting.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/decimal_integer.h"
#include "base/private_directory.h"
#include "base/user_folders.h"
#include "engine/usage/usage_scan.h"

namespace orvanel::engine {
namespace {

// `relative` below the home folder, without doubling the "/" of a home that is the root.
std::string underHome(const std::string& home, const std::string& relative) {
  return (home == "/" ? std::string() : home) + "/" + relative;
}

std::string standardized(const std::string& path, const std::string& workingDirectory) {
  // An empty path is treated as relative too, so it ends up naming the working folder itself.
  const std::string absolute =
      !path.empty() && path.front() == '/' ? path : workingDirectory + "/" + path;
  const std::string normal = lexicallyNormalPath(absolute);
  // Keeps the result a non-empty path even when normalizing leaves nothing.
  return normal.empty() ? "/" : normal;
}

}  // namespace

Json counterJson(const CounterMap& counters) {
  Json object = Json::object();
  // The keys written are those that normalizedTotals returns, not the raw ones of the map.
  for (const auto& [name, value] : normalizedTotals(counters)) object[std::string(name)] = value;
  return object;
}

std::int64_t UsageAccounting::boundedEnvironmentInt(const Environment& environment,
                                                    const std::string& name, std::int64_t fallback,
                                                    std::int64_t minimum, std::int64_t maximum) {
  std::int64_t value = fallback;
  if (std::optional<std::string> text = lookup(environment, name); text && !text->empty()) {
    // Text that does not parse, a number beyond 64 bits included, leaves the fallback in place; it
    // is not taken as the maximum.
    if (std::optional<std::int64_t> parsed = parseDecimalInteger(*text)) value = *parsed;
  }
  // The fallback passes through the bounds as well. For the discovery depth (fallback 16, range 1
  // to 64), "100" gives 64, "0" gives 1 and "abc" gives 16.
  return std::min(std::max(value, minimum), maximum);
}

Json UsageAccounting::periodRows(const PeriodMap& periods, std::size_t limit) {
  Json rows = Json::array();
  // Walks the ordered map from its end, so the newest keys come first and the limit cuts off the
  // oldest. The limit counts stored periods, not calendar time: an hour absent from the map takes
  // no row, so 168 hourly rows can reach back more than a week.
  for (auto period = periods.rbegin(); period != periods.rend() && rows.size() < limit; ++period) {
    rows.push_back(Json{{"period", period->first}, {"token_usage", counterJson(period->second)}});
  }
  return rows;
}

Json UsageAccounting::unsupportedCost() {
  // The amount is null, not zero, so that a reader cannot take it for a cost of nothing.
  return Json{{"supported", false},
              {"currency", nullptr},
              {"amount", nullptr},
              {"reason", "Native transcripts do not contain authoritative billing rates or charged cost"}};
}

std::string UsageAccounting::sessionsRoot(const UsageContext& context) {
  if (std::optional<std::string> root = lookup(context.environment, "ORVANEL_CODEX_SESSIONS_ROOT")) {
    return standardized(*root, context.workingDirectory);
  }
  return underHome(context.folders.home, ".codex/sessions");
}

std::string UsageAccounting::cacheLocation(const UsageContext& context) {
  if (std::optional<std::string> cache = lookup(context.environment, "ORVANEL_USAGE_CACHE")) {
    return standardized(*cache, context.workingDirectory);
  }
  return context.folders.data.below("usage/codex-cache.json").path();
}

ToolResult<Json> UsageAccounting::snapshot(const std::string& operation, const UsageContext& context) {
  const Environment& environment = context.environment;
  const std::string root = sessionsRoot(context);
  // The archive is asked for only with the default root; a root set through the environment is
  // scanned without it.
  const bool includeArchive = !lookup(environment, "ORVANEL_CODEX_SESSIONS_ROOT").has_value();
  // Without a readable working folder a relative cache location means nothing.
  const std::optional<std::string> cacheSetting = lookup(environment, "ORVANEL_USAGE_CACHE");
  // An empty setting counts as relative because standardized() would join it to the working
  // folder.
  const bool relativeCache = cacheSetting && (cacheSetting->empty() || cacheSetting->front() != '/');
  // The folder walk under the lock follows no links below the system's part of the path, so a
  // leading "/tmp" or "/var" alias is resolved beforehand.
  const std::string cache = canonicalCacheURL(cacheLocation(context));
  // The "/proc/" test is needed because a joined path looks absolute: "u.json" with the working
  // folder "/proc/self/cwd" becomes "/proc/self/cwd/u.json" and would pass the first two tests. An
  // absolute setting is accepted whatever the working folder is.
  if (cache.empty() || cache.front() != '/' ||
      (relativeCache && context.workingDirectory.rfind("/proc/", 0) == 0)) {
    return LocalToolError{"usage_cache_path_invalid", "ORVANEL_USAGE_CACHE must be absolute"};
  }
  // 16 GiB by default, adjustable from 4 KiB to 64 GiB.
  const std::int64_t byteBudget = boundedEnvironmentInt(
      environment, "ORVANEL_USAGE_SCAN_MAX_BYTES", 17179869184LL, 4096, 68719476736LL);
  NativeUsageDiscoveryLimits limits;
  limits.deadlineMilliseconds = boundedEnvironmentInt(
      environment, "ORVANEL_USAGE_DISCOVERY_MAX_MILLISECONDS", 2000, 0, 30000);
  limits.maximumEntries = boundedEnvironmentInt(environment, "ORVANEL_USAGE_DISCOVERY_MAX_ENTRIES",
                                                200000, 1, 1000000);
  limits.maximumDepth =
      boundedEnvironmentInt(environment, "ORVANEL_USAGE_DISCOVERY_MAX_DEPTH", 16, 1, 64);
  // The default equals the maximum, 1 TiB, so the variable can only lower this limit. The minimum
  // of 1 keeps the value positive, which makes the unsigned cast exact.
  limits.maximumBytes = static_cast<std::uint64_t>(
      boundedEnvironmentInt(environment, "ORVANEL_USAGE_DISCOVERY_MAX_BYTES", 1099511627776LL, 1,
                            1099511627776LL));
  // Fixed before the lock is taken, so that a wait for the lock counts against it.
  limits.deadline =
      context.clock.monotonicNow() + std::chrono::milliseconds(limits.deadlineMilliseconds);

  // Declared outside the callback, which can return only a status, so that the result outlives the
  // lock.
  ScanResult scanned;
  ToolStatus locked = withLockedCache(
      cache,
      [&](NativeUsageCache& stored) -> ToolStatus {
        ToolResult<ScanResult> result =
            scan(root, includeArchive, stored, byteBudget, limits, context.clock);
        // Returning the error makes withLockedCache skip the save, so whatever the scan had
        // already changed in `stored` is dropped and the file stays as it was.
        if (!result) return result.error();
        scanned = std::move(result.value());
        return toolSuccess();
      },
      context.fileSystem);
  // Covers the folder, lock, load, scan and save alike: a scan that succeeded still gives no
  // document when its cache could not be saved.
  if (!locked) return locked.error();

  Json document = {
      {"component", "usage"},
      {"operation", operation},
      {"provider", "codex"},
      {"source", "native_codex_jsonl_last_token_usage"},
      {"aggregation", "deduplicated_native_usage_events"},
      {"period_timezone", "UTC"},
      {"cache", cache},
      {"source_root", root},
      {"coverage", scanned.coverage},
      {"cost", unsupportedCost()},
  };
  // Starts as an object so that a scan without buckets yields {} and not null.
  Json buckets = Json::object();
  for (const auto& [key, counters] : scanned.costBuckets) buckets[key] = counterJson(counters);
  document["cost_buckets"] = std::move(buckets);
  const Json rateTimestamp =
      scanned.rateTimestamp ? Json(*scanned.rateTimestamp) : Json(nullptr);
  // The operation is looked at only here, after the scan, so every operation, "version" included,
  // pays for the scan and can fail with its errors.
  if (operation == "totals") {
    document["token_usage"] = counterJson(scanned.totals);
  } else if (operation == "rate-limits") {
    document["observed_at"] = rateTimestamp;
    document["rate_limits"] = scanned.rateLimits ? *scanned.rateLimits : Json(nullptr);
  } else if (operation == "hourly") {
    document["rows"] = periodRows(scanned.hourly, 168);
  } else if (operation == "daily") {
    document["rows"] = periodRows(scanned.daily, 90);
  } else if (operation == "monthly") {
    document["rows"] = periodRows(scanned.monthly, 36);
  } else if (operation == "health") {
    struct stat info {};
    // Tells only whether the root can be reached by stat, which follows links; it does not test
    // for a folder or for logs in it.
    document["available"] = ::stat(root.c_str(), &info) == 0;
    document["latest_rate_limit_observed_at"] = rateTimestamp;
    document["token_usage"] = counterJson(scanned.totals);
  } else if (operation == "version") {
    document["cache_schema"] = std::string(kUsageCacheSchema);
    document["accounting_version"] = 3;
  }
  // Reached only on success, since each failure above has already returned a LocalToolError in
  // place of a document.
  document["ok"] = true;
  document["protocol"] = std::string(kLocalToolsProtocol);
  document["source_owned"] = true;
  document["remote"] = false;
  return document;
}

}  // namespace orvanel::engine
