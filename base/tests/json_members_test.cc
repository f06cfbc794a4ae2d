/*
 * Runs the typed member readers against tables of keys or small JSON texts paired with the results
 * they must give. The tests that read named members share one constant parsed document, and an
 * absent member or one of the wrong type must come back as nullopt, nullptr, false or the caller's
 * fallback. The truncating reader takes a pointer to a value instead, so its cases are parsed one
 * by one and it is handed the first element.
 */
#include "base/json_members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace orvanel {
namespace {

// One document holds a member of every kind the readers meet.
const Json& document() {
  // Built on the first call and kept for the whole run, so the addresses compared in the typed
  // lookup test stay the same between calls.
  static const Json kDocument = Json::parse(R"({
    "text": "hello", "empty": "", "yes": true, "no": false, "null": null,
    "small": 42, "negative": -7, "huge": 18446744073709551615, "edge": 9223372036854775807,
    "whole": 3.0, "fraction": 2.5, "big_float": 1e300, "tiny_float": -1e300,
    "numeral": "12", "object": {"a": 1}, "list": [1]
  })");
  return kDocument;
}

TEST(JsonMembers, TextsReadOnlyFromTextMembers) {
  struct Case {
    const char* key;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"text", "hello"}, Case{"empty", ""}, Case{"small", std::nullopt},
                        Case{"yes", std::nullopt}, Case{"null", std::nullopt},
                        Case{"object", std::nullopt}, Case{"missing", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(jsonString(document(), c.key), c.expected);
    // The fallback may appear only where the plain reader gives nullopt: "empty" must still read
    // as "", not as "fallback".
    EXPECT_EQ(jsonStringOr(document(), c.key, "fallback"), c.expected.value_or("fallback"));
  }
}

TEST(JsonMembers, NumbersAreAnyNumericMemberButNeverABoolean) {
  struct Case {
    const char* key;
    std::optional<double> expected;
  };
  // The value of "huge" has no exact double. The literal here and the converted member both round
  // to 2^64, which is why plain equality holds.
  for (const Case& c : {Case{"small", 42.0}, Case{"negative", -7.0}, Case{"fraction", 2.5},
                        Case{"huge", 18446744073709551615.0}, Case{"yes", std::nullopt},
                        Case{"numeral", std::nullopt}, Case{"missing", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(jsonNumber(document(), c.key), c.expected);
  }
}

TEST(JsonMembers, IntegersSaturateAndWholeNumbersAlsoAcceptIntegralFloats) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* key;
    std::optional<std::int64_t> integer;
    std::optional<std::int64_t> whole;
  };
  // 3.0 is stored as a float, so the integer reader refuses it while the whole-number reader gives
  // 3. A double as large as 1e300 has no fraction either, so it counts as whole and is clamped to
  // kMax, whereas 2.5 is refused outright.
  for (const Case& c : {
           Case{"small", 42, 42},
           Case{"negative", -7, -7},
           Case{"huge", kMax, kMax},
           Case{"edge", kMax, kMax},
           Case{"whole", std::nullopt, 3},
           Case{"fraction", std::nullopt, std::nullopt},
           Case{"big_float", std::nullopt, kMax},
           Case{"tiny_float", std::nullopt, kMin},
           Case{"yes", std::nullopt, std::nullopt},
           Case{"numeral", std::nullopt, std::nullopt},
           Case{"missing", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(jsonSaturatedInteger(document(), c.key), c.integer);
    EXPECT_EQ(jsonWholeNumber(document(), c.key), c.whole);
  }
}

TEST(JsonMembers, TruncatedIntegersDropTheFractionAndRefuseWhatDoesNotFit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* json;
    std::optional<std::int64_t> expected;
  };
  // Truncation goes toward zero, so -3.9 gives -3 and not -4. The range edges are uneven for
  // floats: -2^63 is an exact double and fits, 2^63 is one past kMax, and -9223372036854777856.0
  // is the next double below kMin.
  const Case cases[] = {
      {"[0]", 0},
      {"[3]", 3},
      {"[-7]", -7},
      {"[3.9]", 3},
      {"[-3.9]", -3},
      {"[-0.5]", 0},
      {"[1e3]", 1000},
      {"[2.5E1]", 25},
      {"[9223372036854775807]", kMax},
      {"[-9223372036854775808]", kMin},
      {"[9223372036854775808]", std::nullopt},
      {"[18446744073709551615]", std::nullopt},
      {"[9223372036854775808.0]", std::nullopt},
      {"[-9223372036854775808.0]", kMin},
      {"[-9223372036854777856.0]", std::nullopt},
      {"[1e300]", std::nullopt},
      {"[-1e300]", std::nullopt},
      {"[\"3\"]", std::nullopt},
      {"[null]", std::nullopt},
      {"[true]", std::nullopt},
      {"[[1]]", std::nullopt},
      {"[{\"a\":1}]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The reader gets a pointer into this value, so it has to outlive the call.
    const Json parsed = Json::parse(c.json);
    EXPECT_EQ(jsonTruncatedInteger(&parsed[0]), c.expected);
  }
  EXPECT_EQ(jsonTruncatedInteger(nullptr), std::nullopt);
}

TEST(JsonMembers, OnlyTheBooleanTrueIsTrue) {
  // No truthiness is applied: 42 and "hello" count as false just like a missing key.
  for (const char* key : {"no", "small", "text", "null", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(jsonIsTrue(document(), key));
  }
  EXPECT_TRUE(jsonIsTrue(document(), "yes"));
}

TEST(JsonMembers, TypedLookupMatchesTheExactType) {
  // Comparing addresses shows that the lookup returns the member inside the document and not a
  // copy. The const operator[] requires a key that exists.
  EXPECT_EQ(jsonMemberOfType(document(), "object", Json::value_t::object), &document()["object"]);
  EXPECT_EQ(jsonMemberOfType(document(), "list", Json::value_t::object), nullptr);
  EXPECT_EQ(jsonMemberOfType(document(), "negative", Json::value_t::number_integer),
            &document()["negative"]);
  // A parsed non-negative integer is unsigned in nlohmann's eyes.
  EXPECT_EQ(jsonMemberOfType(document(), "small", Json::value_t::number_integer), nullptr);
}

TEST(JsonMembers, AValueThatIsNotAnObjectHasNoMembers) {
  // The array contains the string "text", which is also the key looked up, so an element equal to
  // the key must not pass for a member.
  for (const Json& value : {Json(nullptr), Json(3), Json("text"), Json::array({"text"})}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(jsonString(value, "text"), std::nullopt);
    EXPECT_EQ(jsonStringOr(value, "text", "fallback"), "fallback");
    EXPECT_EQ(jsonNumber(value, "small"), std::nullopt);
    EXPECT_EQ(jsonSaturatedInteger(value, "small"), std::nullopt);
    EXPECT_EQ(jsonWholeNumber(value, "small"), std::nullopt);
    EXPECT_FALSE(jsonIsTrue(value, "yes"));
    EXPECT_EQ(jsonMemberOfType(value, "text", Json::value_t::string), nullptr);
  }
}

}  // namespace
}  // namespace orvanel
