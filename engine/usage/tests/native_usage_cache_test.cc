/*
 * Holds the cache codec to its text format in both directions. Records with extreme values are
 * encoded, decoded and compared as whole structs, so a field lost on either side fails the
 * equality. Broken documents are made by changing one key of a valid fresh record. The last test
 * compares the encoder's text with that of the general JSON writer, then edits that text into
 * other valid shapes which must decode to a known cache.
 */
#include "engine/usage/native_usage_cache.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

// Puts the schema before the files and wraps the record as it is, so a case can hold a record that
// encodeUsageFile would never produce.
std::string documentWith(const Json& record) {
  return "{\"schema\":\"orvanel.usage-cache.v8\",\"files\":{\"/l/a.jsonl\":" + record.dump() + "}}";
}

TEST(NativeUsageCache, AFreshRecordEncodesWith29Keys) {
  const Json encoded = encodeUsageFile(NativeUsageFile{});
  EXPECT_EQ(encoded.size(), 29u);
  EXPECT_EQ(encoded["countedEvents"], "");
  // An absent rate value leaves its key out instead of writing null, which keeps the count at 29.
  EXPECT_FALSE(encoded.contains("latestRateTimestamp"));
  EXPECT_FALSE(encoded.contains("latestRateJSON"));
  EXPECT_EQ(encoded["pending"], "");
  EXPECT_EQ(encoded["model"], "unknown");
  EXPECT_EQ(encoded["tier"], "standard");
  EXPECT_EQ(encodeUsageCache(NativeUsageCache{}).value(),
            R"({"files":{},"schema":"orvanel.usage-cache.v8"})");
}

TEST(NativeUsageCache, ARecordSurvivesAWriteAndARead) {
  NativeUsageFile record;
  // The largest unsigned 64-bit value: it does not fit a signed integer, and a double would round
  // it to 18446744073709551616.
  record.sourceSize = 18446744073709551615ULL;
  record.sourceModified = 1748772000.123456;
  record.prefix = "eyJ0";
  record.offset = 12;
  // The explicit length 4 keeps the bytes after the embedded zero; without it the string would end
  // at "a". The byte 0xff is not valid UTF-8, so it survives only because pending is stored as
  // Base64.
  record.pending = std::string("a\0\xff\n", 4);
  record.droppedLines = -3;
  record.previousCumulative = {{"input_tokens", 9223372036854775807LL}};
  record.daily = {{"2025-06-01", {{"input_tokens", 5}}}};
  record.sessionID = "s/1";
  record.latestRateTimestamp = "2025-06-01T10:00:00Z";
  record.latestRateJSON = R"({"a":1})";
  record.countedEvents = {0, 1, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL};
  record.countedEventsTruncated = true;
  record.copiedEvents = 2;
  NativeUsageCache cache;
  cache.files["/a/x.jsonl"] = record;
  cache.files["/b/x.jsonl"] = NativeUsageFile{};
  // Four identities of 8 bytes make 32 bytes, hence 44 Base64 characters with one "=" of padding.
  // The leading run of A is the 0 and the seven zero bytes that begin the big-endian 1.
  EXPECT_EQ(encodeUsageFile(record)["countedEvents"], "AAAAAAAAAAAAAAAAAAAAAf//////////ASNFZ4mrze8=");
  Result<DecodedUsageCache> decoded = decodeUsageCache(encodeUsageCache(cache).value());
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded.value().otherSchema);
  EXPECT_EQ(decoded.value().cache, cache);
  // An integral time is written without a fraction and read back as well.
  cache.files["/a/x.jsonl"].sourceModified = 1748772000;
  const std::string text = encodeUsageCache(cache).value();
  // The comma in the searched text proves that no ".0" follows the digits.
  EXPECT_NE(text.find("\"sourceModified\":1748772000,"), std::string::npos);
  EXPECT_EQ(decodeUsageCache(text).value().cache, cache);
}

TEST(NativeUsageCache, ReadsAnotherSchemaAsEmptyAndRefusesBrokenDocuments) {
  const Json fresh = encodeUsageFile(NativeUsageFile{});
  // Both helpers change a copy of the fresh record, so the named key is the only difference from a
  // document that decodes.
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
  // The files of the first two cases hold 1 where a record belongs, yet decoding succeeds, because
  // another schema is recognised before its files are read. "AAAA" is valid Base64 but gives 3
  // bytes, no multiple of 8. 9223372036854775808 is one more than a signed 64-bit counter can
  // hold.
  const std::vector<Case> cases = {
      {"another schema, whatever its files", R"({"schema":"orvanel.usage-cache.v4","files":{"x":1}})", true, true},
      {"the version before event identities", R"({"schema":"orvanel.usage-cache.v7","files":{"x":1}})", true, true},
      {"identities that are no whole number of 8 bytes", with("countedEvents", "AAAA"), false, false},
      {"identities that are not Base64", with("countedEvents", "!"), false, false},
      {"a missing copiedEvents", without("copiedEvents"), false, false},
      {"unknown keys are ignored", R"({"schema":"orvanel.usage-cache.v8","files":{},"extra":[1]})", true, false},
      {"a null rate key is absent", with("latestRateJSON", nullptr), true, false},
      {"an unknown record key is ignored", with("somethingNew", 1), true, false},
      {"a missing invalidLines", without("invalidLines"), false, false},
      {"a missing schema", R"({"files":{}})", false, false},
      {"a top-level array", R"([{"schema":"orvanel.usage-cache.v8"}])", false, false},
      {"not JSON", "not json", false, false},
      {"empty", "", false, false},
      {"missing files", R"({"schema":"orvanel.usage-cache.v8"})", false, false},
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
    // Must stop the test on a mismatch, since value() below needs a successful result.
    ASSERT_EQ(decoded.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(decoded.value().otherSchema, c.otherSchema);
      if (c.otherSchema) {
        EXPECT_TRUE(decoded.value().cache.files.empty());
      }
    }
  }
}

// The general writer's text of the document, to hold the direct writer to.
std::string writerText(const NativeUsageCache& cache, JsonStyle style = JsonStyle::kCompact) {
  Json files = Json::object();
  for (const auto& [path, record] : cache.files) files[path] = encodeUsageFile(record);
  return writeJson(Json{{"schema", cache.schema}, {"files", std::move(files)}}, style).value();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A text that is not found must fail here: the unchanged document would still decode to the
  // expected cache in several cases, and they would pass without testing anything. The check below
  // keeps replace from throwing on npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(NativeUsageCache, WritesTheWritersTextAndReadsEveryShapeOfIt) {
  NativeUsageFile record;
  record.sourceSize = 18446744073709551615ULL;
  record.sourceModified = 1748772000.123456;
  record.prefix = "eyJ0";
  record.contentDigest = "ab";
  record.offset = 12;
  record.pending = std::string("a\0\xff\n", 4);
  record.discardingOversizedLine = true;
  // The smallest signed 64-bit value, written as a subtraction because 9223372036854775808 does
  // not fit a signed literal.
  record.droppedLines = -9223372036854775807LL - 1;
  record.periodsTruncated = true;
  record.previousCumulative = {{"input_tokens", 9223372036854775807LL}, {"odd \"name\"", -1}};
  record.costBuckets = {{"2025-06-01T10|gpt|standard|short", {{"input_tokens", 5}}}};
  record.hourly = {{"2025-06-01T10", {{"input_tokens", 5}, {"total_tokens", 5}}}};
  // A period with no counters is still an entry and must come back as one.
  record.daily = {{"2025-06-01", {}}};
  record.monthly = {{"2025-06", {{"output_tokens", 0}}}};
  record.totals = {{"cached_input_tokens", 1}, {"total_tokens", 6}};
  record.sessionID = "s/1";
  record.sessionStart = "\x01\t\u00e9";
  record.model = "mod\\el";
  record.tier = "fl\u00e9x\U0001F600";
  record.latestRateTimestamp = "2025-06-01T10:00:00Z";
  record.latestRateJSON = R"({"a":[1,"b/c"]})";
  record.countedEvents = {42, 0xFEDCBA9876543210ULL};
  record.copiedEvents = -1;
  NativeUsageCache cache;
  cache.files["/a/x.jsonl"] = record;
  cache.files["/b/\xc3\xa9.jsonl"] = NativeUsageFile{};
  NativeUsageFile integralTime;
  // A whole number far beyond any 64-bit integer, so it is written with an exponent, as 1e+300.
  integralTime.sourceModified = 1e300;
  cache.files["/c/y.jsonl"] = integralTime;

  const std::string direct = encodeUsageCache(cache).value();
  // The cases below cut and edit this text by its exact spelling, so nothing after a mismatch
  // would mean much.
  ASSERT_EQ(direct, writerText(cache));

  NativeUsageCache fractional = cache;
  fractional.files["/c/y.jsonl"].sourceModified = 1500;
  NativeUsageCache withoutRates = cache;
  withoutRates.files["/a/x.jsonl"].latestRateJSON.reset();
  // The start of the second record as the encoder spells it, with slashes escaped and the accented
  // letter as raw UTF-8. Text added after it becomes the record's first key.
  const std::string fresh = "\"\\/b\\/\xc3\xa9.jsonl\":{";
  struct Case {
    const char* name;
    std::string text;
    NativeUsageCache expected;
  };
  // "schema first" cuts out the files object: 9 is the length of the leading {"files": and 35 that
  // of the schema member with its comma and the closing brace. In the repeated key case, the added
  // offset 99 comes before the record's own offset 0, so 0 must win.
  const std::vector<Case> cases = {
      {"the direct text", direct, cache},
      {"pretty printed", writerText(cache, JsonStyle::kPretty), cache},
      {"schema first", "{\"schema\":\"orvanel.usage-cache.v8\",\"files\":" +
                           direct.substr(9, direct.size() - 9 - 35) + "}",
       cache},
      {"\\u escapes", replaced(direct, R"("sessionID":"s\/1")", R"("sessionID":"s\u002f1")"), cache},
      {"a repeated key, the later one counting",
       replaced(direct, fresh, fresh + "\"offset\":99,"), cache},
      {"an unknown record key", replaced(direct, fresh, fresh + "\"later\":[{}],"), cache},
      {"a null rate text", replaced(direct, R"("latestRateJSON":"{\"a\":[1,\"b\/c\"]}")",
                                    R"("latestRateJSON":null)"),
       withoutRates},
      {"a time with an exponent", replaced(direct, R"("sourceModified":1e+300)", R"("sourceModified":1.5e3)"),
       fractional},
      {"a time beyond 64-bit integers",
       replaced(direct, R"("sourceModified":1e+300)", R"("sourceModified":18446744073709551616000)"),
       [&] {
         NativeUsageCache big = cache;
         big.files["/c/y.jsonl"].sourceModified = 18446744073709551616000.0;
         return big;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DecodedUsageCache> decoded = decodeUsageCache(c.text);
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded.value().otherSchema);
    EXPECT_EQ(decoded.value().cache, c.expected);
  }
}

}  // namespace
}  // namespace orvanel::engine
