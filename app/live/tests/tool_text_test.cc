/*
 * Pins down the text rules that the live tools share: reading an argument, cutting text, writing
 * compact JSON, and turning skill inputs into strings and a brief. Each helper is called directly
 * with no session, and bad input has to give an empty or replaced value rather than an error.
 */
#include "app/live/tools/tool_text.h"

#include <gtest/gtest.h>

#include "app/live/tools/skill_inputs.h"

namespace orvanel::app {
namespace {

// Only a string value counts, and it is trimmed at both ends. Other types, absent keys,
// non-objects and unreadable JSON all give an empty string, so callers need a single check.
TEST(ToolText, ReadsStringArgumentsByOneRule) {
  struct Case {
    std::string arguments;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"request":"open Calculator"})", "open Calculator"},
      {R"({"request":"  \n open it\t\r\n"})", "open it"},
      {"{\"request\":\"\\u00a0\\u3000wide\\u2028\"}", "wide"},  // Unicode White_Space
      {R"({"request":"  \n "})", ""},
      {R"({"request":42})", ""},
      {R"({"request":true})", ""},
      {R"({"request":null})", ""},
      {R"({"other":"x"})", ""},
      {R"([1,2])", ""},
      {R"("request")", ""},
      {"not json", ""},
      {"", ""},
      {std::string(600, '[') + std::string(600, ']'), ""},  // deeper than the parser allows
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.arguments.substr(0, 60));
    EXPECT_EQ(argumentText(toolArguments(test.arguments), "request"), test.expected);
  }
}

TEST(ToolText, CutsWholeCharactersOnly) {
  const std::string family =
      "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, many code points
  EXPECT_EQ(firstCharacters("abc", 2), "ab");
  EXPECT_EQ(firstCharacters("abc", 300), "abc");
  EXPECT_EQ(firstCharacters(family + family + "x", 1), family);
  // The letter and its combining accent count as one character.
  EXPECT_EQ(firstCharacters("e\u0301e\u0301", 1), "e\u0301");
  EXPECT_EQ(firstCharacters(std::string(700, 'a'), kNoticeCharacters).size(), 600u);
  // The invalid byte becomes U+FFFD and counts as a character, so "b" is cut off. Splitting the
  // literal keeps "b" from being read as part of the hex escape.
  EXPECT_EQ(firstCharacters("a\xff"
                            "b",
                            2),
            "a\uFFFD");
}

TEST(ToolText, WritesAnswersCompactWithSortedKeysAndEscapedSlashes) {
  EXPECT_EQ(toolAnswer("failed", "Unknown tool foo."),
            R"({"status":"failed","what_happened":"Unknown tool foo."})");
  EXPECT_EQ(toolAnswer("done", "a/b \"q\""), R"({"status":"done","what_happened":"a\/b \"q\""})");
  EXPECT_EQ(compactJson(Json{{"b", 1}, {"a", 2.5}}), R"({"a":2.5,"b":1})");
  // JSON has no way to write NaN, so the result falls back to an empty object.
  EXPECT_EQ(compactJson(Json(std::nan(""))), "{}");
}

TEST(SkillInputs, RendersEachValueAsText) {
  const auto inputs = skillInputs(
      R"({"s":"May","n":40,"f":2.5,"t":true,"no":false,"z":null,"a":[1,"x/y"],"o":{"k":1}})");
  const std::map<std::string, std::string> expected = {
      {"s", "May"},    {"n", "40"},   {"f", "2.5"},           {"t", "true"},
      {"no", "false"}, {"z", "null"}, {"a", R"([1,"x\/y"])"}, {"o", R"({"k":1})"}};
  EXPECT_EQ(inputs, expected);
  // Anything that doesn't parse to an object gives no inputs.
  for (const char* notObject : {"", "[]", "\"x\"", "42", "{", "null"}) {
    SCOPED_TRACE(notObject);
    EXPECT_TRUE(skillInputs(notObject).empty());
  }
}

TEST(SkillInputs, WritesTheBriefInKeyOrderWithJsonStrings) {
  struct Case {
    std::map<std::string, std::string> inputs;
    std::string expected;
  };
  const Case cases[] = {
      {{{"month", "May"}, {"amount", "40"}}, R"(skill Pay rent ["amount": "40", "month": "May"])"},
      {{}, "skill Pay rent [:]"},
      {{{"path", "a/b \"c\" \\"}}, R"(skill Pay rent ["path": "a\/b \"c\" \\"])"},
      {{{"B", "1"}, {"a", "2"}}, R"(skill Pay rent ["B": "1", "a": "2"])"},  // byte order
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected);
    EXPECT_EQ(skillBrief("Pay rent", test.inputs), test.expected);
  }
}

}  // namespace
}  // namespace orvanel::app
