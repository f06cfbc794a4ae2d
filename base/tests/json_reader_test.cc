#include "base/json_reader.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace orvanel {
namespace {

std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  text += "{}";
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

TEST(JsonReader, AcceptsOnlyObjectsAndArraysAtTheTop) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"{}", true}, {"[]", true}, {" [1, {\"a\": null}] ", true},
      {"1", false}, {"\"s\"", false}, {"null", false}, {"", false},
      {"[1,]", false}, {"{} {}", false}, {"{\"a\":1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseJsonDocument(c.text).ok(), c.accepted);
  }
}

TEST(JsonReader, LimitsNestingTo512Levels) {
  // nested(n) holds n + 1 levels of objects.
  EXPECT_TRUE(parseJsonDocument(nested(511)).ok());
  EXPECT_FALSE(parseJsonDocument(nested(512)).ok());
  EXPECT_FALSE(parseJsonDocument("{\"a\":" + std::string(60000, '[')).ok());
}

TEST(JsonReader, BracketsInsideStringsDoNotCountAsNesting) {
  const std::string text = "[\"" + std::string(2000, '[') + "\\\"" + std::string(10, '{') + "\"]";
  const Result<Json> parsed = parseJsonDocument(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value()[0].get<std::string>().size(), 2011u);
}

TEST(JsonReader, TurnsLoneSurrogatesIntoReplacementCharacters) {
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {R"(["\ud800"])", "\xEF\xBF\xBD"},
      {R"(["\udc00x"])", "\xEF\xBF\xBDx"},
      {R"(["\ud800\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\\ud800"])", "\\ud800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Json> parsed = parseJsonDocument(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value()[0].get<std::string>(), c.value);
  }
}

TEST(JsonReader, KeepsIntegerAndUnsignedNumbers) {
  const Result<Json> parsed = parseJsonDocument("[-5, 18446744073709551615, 1.5]");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(writeJson(parsed.value()).value(), "[-5,18446744073709551615,1.5]");
}

}  // namespace
}  // namespace orvanel
