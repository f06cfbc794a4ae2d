// Fuzzes the usage cache reader with the input as a stored cache file: it never throws, an
// accepted document of the current schema writes back to text that reads to the same cache,
// and another schema reads as empty.
#include <cstddef>
#include <cstdint>

#include "engine/usage/native_usage_cache.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::engine;
  const orvanel::Result<DecodedUsageCache> decoded = decodeUsageCache(orvanel::fuzz::text(data, size));
  if (!decoded.ok()) return 0;
  if (decoded.value().otherSchema) {
    orvanel::fuzz::require(decoded.value().cache.files.empty(), "another schema kept records");
    return 0;
  }
  const orvanel::Result<std::string> encoded = encodeUsageCache(decoded.value().cache);
  if (!encoded.ok()) return 0;  // a non-finite time read from a number beyond double range
  const orvanel::Result<DecodedUsageCache> again = decodeUsageCache(encoded.value());
  orvanel::fuzz::require(again.ok() && again.value().cache == decoded.value().cache,
                         "the cache changed through a write and a read");
  return 0;
}
