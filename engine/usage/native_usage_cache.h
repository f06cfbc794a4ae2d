// The usage cache document: one resumable scan record per Codex session log, and the codec
// between it and its compact JSON text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/usage/counter_map.h"

namespace orvanel::engine {

inline constexpr std::string_view kUsageCacheSchema = "orvanel.usage-cache.v8";

// Period or cost-bucket key to its counters.
using PeriodMap = std::map<std::string, CounterMap, std::less<>>;

// One log's scan state. A default-constructed record is the fresh record a newly found,
// replaced or rewritten log starts from.
struct NativeUsageFile {
  std::uint64_t sourceSize = 0;
  double sourceModified = 0;
  std::string prefix;         // Base64 of the log's first 64 bytes
  std::string contentDigest;  // SHA-256 of the first `offset` bytes; empty when fresh
  std::uint64_t offset = 0;
  std::string pending;        // bytes of an unfinished last line, at most 1 MiB
  bool discardingOversizedLine = false;
  std::int64_t droppedLines = 0;
  std::int64_t invalidLines = 0;
  std::int64_t tokenEvents = 0;
  bool periodsTruncated = false;
  CounterMap previousCumulative;
  std::int64_t duplicateEvents = 0;
  std::int64_t inheritedEvents = 0;
  std::int64_t fallbackEvents = 0;
  std::int64_t recoveredEvents = 0;
  std::int64_t uncountedEvents = 0;  // token events with neither per-turn nor running counters
  // The identities (usage_event_ledger.h) of the events this log counted, in log order; in
  // the file, one Base64 text of their 8-byte big-endian forms.
  std::vector<std::uint64_t> countedEvents;
  bool countedEventsTruncated = false;  // more were counted than countedEvents may keep
  std::int64_t copiedEvents = 0;  // events another log had counted first (skipped here)
  std::string sessionStart;
  std::string sessionID;
  std::string model = "unknown";
  std::string tier = "standard";
  PeriodMap costBuckets;
  CounterMap totals;
  PeriodMap hourly;
  PeriodMap daily;
  PeriodMap monthly;
  std::optional<std::string> latestRateTimestamp;
  std::optional<std::string> latestRateJSON;

  bool operator==(const NativeUsageFile&) const = default;
};

struct NativeUsageCache {
  std::string schema = std::string(kUsageCacheSchema);
  std::map<std::string, NativeUsageFile, std::less<>> files;  // log path to its record

  bool operator==(const NativeUsageCache&) const = default;
};

// The record as its JSON object: 29 keys, plus the two rate keys when present.
Json encodeUsageFile(const NativeUsageFile& record);

// The document as compact JSON text with sorted keys and no final newline. Fails only for
// a value the writer refuses (a non-finite modification time).
Result<std::string> encodeUsageCache(const NativeUsageCache& cache);

// Whether encodeUsageCache(cache) gives exactly `bytes`, found without building the whole
// text: false at the first difference, and for a cache that cannot be encoded.
bool usageCacheEncodesTo(const NativeUsageCache& cache, std::string_view bytes);

// What the bytes of a stored cache hold.
struct DecodedUsageCache {
  bool otherSchema = false;  // a document of another version: counts as empty
  NativeUsageCache cache;    // empty when otherSchema
};

// Reads a stored document. Fails when the top level is no object with a text "schema", or,
// for the current schema, when "files" or any record key is missing or of the wrong type or
// range; no record is read alone. Unknown keys are ignored; a null rate key is absent.
Result<DecodedUsageCache> decodeUsageCache(std::string_view bytes);

}  // namespace orvanel::engine
