#include "engine/usage/native_usage_cache.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace orvanel::engine {
namespace {

std::string documentWith(const Json& record) {
  return "{\"schema\":\"orvanel.usage-cache.v5\",\"files\":{\"/l/a.jsonl\":" + record.dump() + "}}";
}

TEST(NativeUsageCache, AFreshRecordEncodesWith25Keys) {
  const Json encoded = encodeUsageFile(NativeUsageFile{});
  EXPECT_EQ(encoded.size(), 25u);
  EXPECT_FALSE(encoded.contains("latestRateTimestamp"));
  EXPECT_FALSE(encoded.contains("latestRateJSON"));
  EXPECT_EQ(encoded["pending"], "");
  EXPECT_EQ(encoded["model"], "unknown");
  EXPECT_EQ(encoded["tier"], "standard");
  EXPECT_EQ(encodeUsageCache(NativeUsageCache{}).value(),
            R"({"files":{},"schema":"orvanel.usage-cache.v5"})");
}

TEST(NativeUsageCache, ARecordSurvivesAWriteAndARead) {
  NativeUsageFile record;
  record.sourceSize = 18446744073709551615ULL;
  record.sourceModified = 1748772000.123456;
  record.prefix = "eyJ0";
  record.offset = 12;
  record.pending = std::string("a\0\xff\n", 4);
  record.droppedLines = -3;
  record.previousCumulative = {{"input_tokens", 9223372036854775807LL}};
  record.daily = {{"2025-06-01", {{"input_tokens", 5}}}};
  record.sessionID = "s/1";
  record.latestRateTimestamp = "2025-06-01T10:00:00Z";
  record.latestRateJSON = R"({"a":1})";
  NativeUsageCache cache;
  cache.files["/a/x.jsonl"] = record;
  cache.files["/b/x.jsonl"] = NativeUsageFile{};
  Result<DecodedUsageCache> decoded = decodeUsageCache(encodeUsageCache(cache).value());
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded.value().otherSchema);
  EXPECT_EQ(decoded.value().cache, cache);
  // An integral time is written without a fraction and read back as well.
  cache.files["/a/x.jsonl"].sourceModified = 1748772000;
  const std::string text = encodeUsageCache(cache).value();
  EXPECT_NE(text.find("\"sourceModified\":1748772000,"), std::string::npos);
  EXPECT_EQ(decodeUsageCache(text).value().cache, cache);
}

TEST(NativeUsageCache, ReadsAnotherSchemaAsEmptyAndRefusesBrokenDocuments) {
  const Json fresh = encodeUsageFile(NativeUsageFile{});
  const auto without = [&](const char* key) {
    Json record = fresh;
    record.erase(key);
    return documentWith(record);
  };
  const auto with = [&](const char* key, const Json& value) {
    Json record = fresh;
    record[key] = value;
    return documentWith(record);
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    bool otherSchema;
  };
  const std::vector<Case> cases = {
      {"another schema, whatever its files", R"({"schema":"orvanel.usage-cache.v4","files":{"x":1}})", true, true},
      {"unknown keys are ignored", R"({"schema":"orvanel.usage-cache.v5","files":{},"extra":[1]})", true, false},
      {"a null rate key is absent", with("latestRateJSON", nullptr), true, false},
      {"an unknown record key is ignored", with("somethingNew", 1), true, false},
      {"a missing invalidLines", without("invalidLines"), false, false},
      {"a missing schema", R"({"files":{}})", false, false},
      {"a top-level array", R"([{"schema":"orvanel.usage-cache.v5"}])", false, false},
      {"not JSON", "not json", false, false},
      {"empty", "", false, false},
      {"missing files", R"({"schema":"orvanel.usage-cache.v5"})", false, false},
      {"a negative offset", with("offset", -1), false, false},
      {"a signed counter beyond 64 bits", with("tokenEvents", 9223372036854775808ULL), false, false},
      {"pending that is not Base64", with("pending", "abc"), false, false},
      {"a text model of the wrong type", with("model", 5), false, false},
      {"a counter map holding a text", with("totals", Json{{"input_tokens", "1"}}), false, false},
      {"a fractional size", with("sourceSize", 1.5), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DecodedUsageCache> decoded = decodeUsageCache(c.bytes);
    ASSERT_EQ(decoded.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(decoded.value().otherSchema, c.otherSchema);
      if (c.otherSchema) {
        EXPECT_TRUE(decoded.value().cache.files.empty());
      }
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
