// The cache codec. Writing goes through the system's one JSON writer; reading checks every
// field's JSON type and range, so a record is either read whole or the document refused.
#include "engine/usage/native_usage_cache.h"

#include <cmath>
#include <limits>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

Json counterObject(const CounterMap& counters) {
  Json object = Json::object();
  for (const auto& [name, value] : counters) object[name] = value;
  return object;
}

Json periodObject(const PeriodMap& periods) {
  Json object = Json::object();
  for (const auto& [key, counters] : periods) object[key] = counterObject(counters);
  return object;
}

// Field readers: each fails (false) when the member is missing or of the wrong kind.
bool readUnsigned(const Json& record, const char* key, std::uint64_t& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr) return false;
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value->get<std::int64_t>());
    return true;
  }
  return false;
}

bool signedValue(const Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                          std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

bool readSigned(const Json& record, const char* key, std::int64_t& out) {
  const Json* value = jsonMember(record, key);
  return value != nullptr && signedValue(*value, out);
}

bool readBool(const Json& record, const char* key, bool& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool readText(const Json& record, const char* key, std::string& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool readOptionalText(const Json& record, const char* key, std::optional<std::string>& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool counterMapOf(const Json& value, CounterMap& out) {
  if (!value.is_object()) return false;
  out.clear();
  for (const auto& [name, count] : value.items()) {
    std::int64_t number = 0;
    if (!signedValue(count, number)) return false;
    out.emplace(name, number);
  }
  return true;
}

bool readCounters(const Json& record, const char* key, CounterMap& out) {
  const Json* value = jsonMember(record, key);
  return value != nullptr && counterMapOf(*value, out);
}

bool readPeriods(const Json& record, const char* key, PeriodMap& out) {
  const Json* value = jsonMember(record, key);
  if (value == nullptr || !value->is_object()) return false;
  out.clear();
  for (const auto& [name, counters] : value->items()) {
    CounterMap map;
    if (!counterMapOf(counters, map)) return false;
    out.emplace(name, std::move(map));
  }
  return true;
}

bool decodeRecord(const Json& object, NativeUsageFile& record) {
  if (!object.is_object()) return false;
  const Json* modified = jsonMember(object, "sourceModified");
  if (modified == nullptr || !modified->is_number()) return false;
  record.sourceModified = modified->get<double>();
  std::string pendingText;
  if (!readText(object, "pending", pendingText)) return false;
  std::optional<std::string> pending = base64Decode(pendingText);
  if (!pending) return false;
  record.pending = std::move(*pending);
  return readUnsigned(object, "sourceSize", record.sourceSize) &&
         readText(object, "prefix", record.prefix) &&
         readText(object, "contentDigest", record.contentDigest) &&
         readUnsigned(object, "offset", record.offset) &&
         readBool(object, "discardingOversizedLine", record.discardingOversizedLine) &&
         readSigned(object, "droppedLines", record.droppedLines) &&
         readSigned(object, "invalidLines", record.invalidLines) &&
         readSigned(object, "tokenEvents", record.tokenEvents) &&
         readBool(object, "periodsTruncated", record.periodsTruncated) &&
         readCounters(object, "previousCumulative", record.previousCumulative) &&
         readSigned(object, "duplicateEvents", record.duplicateEvents) &&
         readSigned(object, "inheritedEvents", record.inheritedEvents) &&
         readSigned(object, "fallbackEvents", record.fallbackEvents) &&
         readSigned(object, "recoveredEvents", record.recoveredEvents) &&
         readText(object, "sessionStart", record.sessionStart) &&
         readText(object, "sessionID", record.sessionID) &&
         readText(object, "model", record.model) && readText(object, "tier", record.tier) &&
         readPeriods(object, "costBuckets", record.costBuckets) &&
         readCounters(object, "totals", record.totals) &&
         readPeriods(object, "hourly", record.hourly) &&
         readPeriods(object, "daily", record.daily) &&
         readPeriods(object, "monthly", record.monthly) &&
         readOptionalText(object, "latestRateTimestamp", record.latestRateTimestamp) &&
         readOptionalText(object, "latestRateJSON", record.latestRateJSON);
}

}  // namespace

Json encodeUsageFile(const NativeUsageFile& record) {
  Json object = {
      {"sourceSize", record.sourceSize},
      {"sourceModified", record.sourceModified},
      {"prefix", record.prefix},
      {"contentDigest", record.contentDigest},
      {"offset", record.offset},
      {"pending", base64Encode(record.pending)},
      {"discardingOversizedLine", record.discardingOversizedLine},
      {"droppedLines", record.droppedLines},
      {"invalidLines", record.invalidLines},
      {"tokenEvents", record.tokenEvents},
      {"periodsTruncated", record.periodsTruncated},
      {"previousCumulative", counterObject(record.previousCumulative)},
      {"duplicateEvents", record.duplicateEvents},
      {"inheritedEvents", record.inheritedEvents},
      {"fallbackEvents", record.fallbackEvents},
      {"recoveredEvents", record.recoveredEvents},
      {"sessionStart", record.sessionStart},
      {"sessionID", record.sessionID},
      {"model", record.model},
      {"tier", record.tier},
      {"costBuckets", periodObject(record.costBuckets)},
      {"totals", counterObject(record.totals)},
      {"hourly", periodObject(record.hourly)},
      {"daily", periodObject(record.daily)},
      {"monthly", periodObject(record.monthly)},
  };
  if (record.latestRateTimestamp) object["latestRateTimestamp"] = *record.latestRateTimestamp;
  if (record.latestRateJSON) object["latestRateJSON"] = *record.latestRateJSON;
  return object;
}

Result<std::string> encodeUsageCache(const NativeUsageCache& cache) {
  Json files = Json::object();
  for (const auto& [path, record] : cache.files) files[path] = encodeUsageFile(record);
  return writeJson(Json{{"schema", cache.schema}, {"files", std::move(files)}});
}

Result<DecodedUsageCache> decodeUsageCache(std::string_view bytes) {
  const Error invalid{"usage cache JSON is invalid"};
  Result<Json> document = parseJsonDocument(bytes);
  if (!document) return invalid;
  const Json* schema = jsonMember(document.value(), "schema");
  if (schema == nullptr || !schema->is_string()) return invalid;
  DecodedUsageCache decoded;
  if (schema->get_ref<const std::string&>() != kUsageCacheSchema) {
    decoded.otherSchema = true;
    return decoded;
  }
  const Json* files = jsonMember(document.value(), "files");
  if (files == nullptr || !files->is_object()) return invalid;
  for (const auto& [path, object] : files->items()) {
    NativeUsageFile record;
    if (!decodeRecord(object, record)) return invalid;
    decoded.cache.files.emplace(path, std::move(record));
  }
  return decoded;
}

}  // namespace orvanel::engine
