// Fuzzes session log line accounting with the input as the bytes of a Codex session log,
// fed in chunks whose sizes the input's first byte chooses. Whatever the log holds: the
// unfinished line stays within 1 MiB, every counter map keeps total = input + output, the
// same bytes fed in one piece give the same record, and the record survives the cache
// codec unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/usage/native_usage_cache.h"
#include "engine/usage/usage_line_accounting.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel::engine;

void requireTotals(const CounterMap& counters) {
  if (counters.empty()) return;
  orvanel::fuzz::require(counters.size() == 6, "a counter map lacks one of the six counters");
  orvanel::fuzz::require(
      counters.at("total_tokens") ==
          saturatingAdd(counters.at("input_tokens"), counters.at("output_tokens")),
      "total_tokens is not input + output");
}

void requirePeriods(const PeriodMap& periods) {
  orvanel::fuzz::require(periods.size() <= 10000, "a period map holds more than 10,000 keys");
  for (const auto& [key, counters] : periods) requireTotals(counters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view log = orvanel::fuzz::text(data + 1, size - 1);
  NativeUsageFile pieces;
  for (std::size_t at = 0; at < log.size(); at += chunk) consume(log.substr(at, chunk), pieces);
  NativeUsageFile whole;
  consume(log, whole);
  orvanel::fuzz::require(pieces == whole, "chunk boundaries changed the record");
  orvanel::fuzz::require(whole.pending.size() <= 1048576, "pending holds more than 1 MiB");
  requireTotals(whole.totals);
  for (const PeriodMap* periods : {&whole.costBuckets, &whole.hourly, &whole.daily, &whole.monthly}) {
    requirePeriods(*periods);
  }
  NativeUsageCache cache;
  cache.files["/fuzz/log.jsonl"] = whole;
  const orvanel::Result<std::string> encoded = encodeUsageCache(cache);
  orvanel::fuzz::require(encoded.ok(), "the cache writer refuses a record the scan produced");
  const orvanel::Result<DecodedUsageCache> decoded = decodeUsageCache(encoded.value());
  orvanel::fuzz::require(decoded.ok() && !decoded.value().otherSchema,
                         "the cache reader refuses the writer's text");
  orvanel::fuzz::require(decoded.value().cache == cache, "a record changed through the cache codec");
  return 0;
}
