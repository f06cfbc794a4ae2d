#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <optional>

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

TEST(JsonReader, SetsAsideTheNamedMembersUndecodedAndDecodesThemWhereTheyLie) {
  struct Case {
    std::string text;
    std::string key;
    int level;
    std::optional<std::string> raw;  // of the member `key` of the top level or of "c"
    std::string decoded;
  };
  const Case cases[] = {
      {R"({"d":"Zm9v","x":"Zm9v"})", "d", 1, "Zm9v", "Zm9v"},
      {R"({"d":"ab\/c\/\/"})", "d", 1, R"(ab\/c\/\/)", "ab/c//"},
      {R"({"d":"\u00e9\n\ud83d\ude00\ud800"})", "d", 1, R"(\u00e9\n\ud83d\ude00\ud800)",
       "\xC3\xA9\n\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"({"d":""})", "d", 1, "", ""},
      // the last of duplicate keys wins
      {R"({"d":"first","d":"second"})", "d", 1, "second", "second"},
      {R"({"d":"first","d":7})", "d", 1, std::nullopt, ""},
      // only strings, and only at the named level
      {R"({"d":{"e":1}})", "d", 1, std::nullopt, ""},
      {R"({"c":{"d":"in\/side"},"d":"top"})", "d", 2, R"(in\/side)", "in/side"},
      {R"({"c":{"d":"inside"}})", "d", 1, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonSetAside setAside{c.key, c.level, {}};
    const Result<Json> parsed = parseJsonDocument(c.text, setAside);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Json& scope = c.level == 1 ? parsed.value() : parsed.value()["c"];
    const Json* member = jsonMember(scope, c.key);
    const std::optional<std::string_view> raw = setAside.rawText(member);
    ASSERT_EQ(raw.has_value(), c.raw.has_value());
    if (!raw) continue;
    EXPECT_EQ(*member, "") << "a set-aside member is left an empty string";
    EXPECT_EQ(std::string(*raw), *c.raw);
    // Decoded in place, to the start of the whole text, and into a buffer of its own, to
    // what a whole parse decodes the same string to.
    const Json whole = parseJsonDocument(c.text).value();
    EXPECT_EQ((c.level == 1 ? whole : whole["c"])[c.key], c.decoded);
    std::string text = c.text;
    const std::string_view here(text.data() + (raw->data() - c.text.data()), raw->size());
    EXPECT_EQ(std::string(text.data(), decodeJsonStringTo(here, text.data())), c.decoded);
    std::string other(raw->size(), '\0');
    other.resize(decodeJsonStringTo(*raw, other.data()));
    EXPECT_EQ(other, c.decoded);
  }
}

TEST(JsonReader, SettingAsideAcceptsAndRefusesWhatAWholeParseDoes) {
  const char* texts[] = {
      R"({"d":"ok"})", R"({"d":"bad \q escape"})", R"({"d":"\ud800"})", "{\"d\":\"\xC3\"}",
      "{\"d\":\"tab\tinside\"}", R"({"d":"unterminated})", R"({"d":"x"} trailing)",
      R"({"d":"\u12"})", R"([{"d":"array member"}])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    JsonSetAside setAside{"d", 1, {}};
    const Result<Json> whole = parseJsonDocument(text);
    const Result<Json> aside = parseJsonDocument(text, setAside);
    ASSERT_EQ(aside.ok(), whole.ok());
    if (!whole.ok()) {
      EXPECT_EQ(aside.error(), whole.error());
    }
  }
}

TEST(JsonReader, FindsWhatEndsAPlainRunAtEveryPlaceOfALongString) {
  // Long plain runs are read many bytes at a time: each byte that ends such a run, put at
  // every place of a 40-byte string, must be seen exactly there, whether the string is read
  // into its value or only checked past (set aside).
  struct Case {
    const char* name;
    std::string written;                // as it stands in the text
    std::optional<std::string> decoded;  // nothing: the text is refused
  };
  const Case cases[] = {
      {"escaped solidus", "\\/", "/"},
      {"escaped quote", "\\\"", "\""},
      {"escaped backslash", "\\\\", "\\"},
      {"two-byte letter", "\xC3\xA9", "\xC3\xA9"},
      {"four-byte letter", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"tab", "\t", std::nullopt},
      {"byte 0x1F", "\x1F", std::nullopt},
      {"lone continuation byte", "\x80", std::nullopt},
      {"byte 0xFF", "\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      const std::string text = "{\"d\":\"" + std::string(at, 'a') + c.written +
                               std::string(40 - at, 'b') + "\"}";
      const Result<Json> parsed = parseJsonDocument(text);
      JsonSetAside setAside{"d", 1, {}};
      const Result<Json> aside = parseJsonDocument(text, setAside);
      ASSERT_EQ(parsed.ok(), c.decoded.has_value());
      ASSERT_EQ(aside.ok(), c.decoded.has_value());
      if (!c.decoded) continue;
      EXPECT_EQ(parsed.value()["d"], std::string(at, 'a') + *c.decoded + std::string(40 - at, 'b'));
      const std::optional<std::string_view> raw = setAside.rawText(jsonMember(aside.value(), "d"));
      ASSERT_TRUE(raw.has_value());
      EXPECT_EQ(*raw, std::string(at, 'a') + c.written + std::string(40 - at, 'b'));
    }
  }
}

// Keeps "keep" at the top and "inner" one level down; every other member is only checked.
bool keepSome(int level, std::string_view key) {
  return level == 1 ? key == "keep" : level == 2 ? key == "inner" : true;
}

TEST(JsonReader, AFilteredParseAcceptsAndRefusesWhatAWholeParseDoes) {
  const std::string deep = nested(kMaxJsonDepth);
  const std::string texts[] = {
      R"({"keep":{"inner":[1,{"x":2}],"other":3},"drop":{"a":[true,false,null,-1.5e3,"\u00e9"]}})",
      R"({"drop":"bad \q escape","keep":1})",
      "{\"drop\":\"\xC3\",\"keep\":1}",
      "{\"dr\xFFop\":1,\"keep\":1}",
      R"({"drop":1e999,"keep":1})",
      R"({"drop":-,"keep":1})",
      R"({"drop":01,"keep":1})",
      R"({"drop":[1,2,],"keep":1})",
      R"({"drop":{"a" 1},"keep":1})",
      R"({"drop":{"a":1,},"keep":1})",
      R"({"drop":tru,"keep":1})",
      R"({"drop":[{"x":"unterminated}]})",
      R"({"drop":"tab	inside","keep":1})",
      R"({"keep":{"inner":1,"gone":[[[]]]},"keep":{"inner":2}})",
      R"([{"keep":1,"drop":2}])",
      "{\"drop\":" + deep + ",\"keep\":1}",
      // the deepest nesting a skipped member may reach, and one level more
      "{\"drop\":" + nested(kMaxJsonDepth - 2) + ",\"keep\":1}",
      "{\"drop\":" + nested(kMaxJsonDepth - 1) + ",\"keep\":1}",
      "{\"drop\":[" + deep + "],\"keep\":1}",
      R"({"drop":{}} trailing)",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    const Result<Json> whole = parseJsonDocument(text);
    const Result<Json> filtered = parseJsonDocument(text, keepSome);
    ASSERT_EQ(filtered.ok(), whole.ok());
    if (!whole.ok()) {
      EXPECT_EQ(filtered.error(), whole.error());
      continue;
    }
    if (!whole.value().is_object()) continue;
    EXPECT_FALSE(filtered.value().contains("drop"));
    if (!whole.value().contains("keep")) continue;
    const Json& kept = whole.value()["keep"];
    if (!kept.is_object()) {
      EXPECT_EQ(filtered.value()["keep"], kept);
      continue;
    }
    Json expected = Json::object();
    if (kept.contains("inner")) expected["inner"] = kept["inner"];
    EXPECT_EQ(filtered.value()["keep"], expected);
  }
}

}  // namespace
}  // namespace orvanel
