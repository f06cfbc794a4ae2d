/*
 * Feeds texts to parseJsonDocument and checks what it accepts, how deep it may nest, how it
 * decodes strings and which numbers survive. The later tests pass a JsonSetAside as well, naming a
 * key and a level. A string member found there is left empty in the parsed value, and its
 * undecoded text is fetched with rawText and decoded with decodeJsonStringTo. Parses without a
 * JsonSetAside serve as the reference, so both ways must agree on values, acceptance and errors.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/json_writer.h"

namespace orvanel {
namespace {

// Wraps an empty object in the given number of further objects: nested(1) is {"a":{}}, which is
// two levels deep.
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
  // 513 levels, one more than the limit allows.
  EXPECT_FALSE(parseJsonDocument(nested(512)).ok());
  EXPECT_FALSE(parseJsonDocument("{\"a\":" + std::string(60000, '[')).ok());
}

TEST(JsonReader, BracketsInsideStringsDoNotCountAsNesting) {
  // The string holds 2000 brackets, one escaped quote and 10 braces, which decode to 2011
  // characters. The escaped quote must not end the string, or the braces after it would count as
  // structure.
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
  // A high surrogate followed by an escape that is no low surrogate is replaced alone, so the A
  // after it survives. In the last row the backslash itself is escaped, which leaves ud800 as
  // ordinary text.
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
  // The second number is the largest unsigned 64-bit value. It fits neither a signed 64-bit
  // integer nor, exactly, a double, so it comes back unchanged only if it is kept as unsigned.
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
    // Level 1 means the members of the top object and level 2 those of an object inside it. A row
    // with level 2 must therefore have a member "c".
    const Json& scope = c.level == 1 ? parsed.value() : parsed.value()["c"];
    const Json* member = jsonMember(scope, c.key);
    const std::optional<std::string_view> raw = setAside.rawText(member);
    // Rows whose member is a number, an object or at another level have no raw text. The assertion
    // also guards the dereferences below.
    ASSERT_EQ(raw.has_value(), c.raw.has_value());
    if (!raw) continue;
    EXPECT_EQ(*member, "") << "a set-aside member is left an empty string";
    EXPECT_EQ(std::string(*raw), *c.raw);
    // Decoded in place, to the start of the whole text, and into a buffer of its own, to
    // what a whole parse decodes the same string to.
    const Json whole = parseJsonDocument(c.text).value();
    EXPECT_EQ((c.level == 1 ? whole : whole["c"])[c.key], c.decoded);
    // The raw text is a view into c.text, so its offset there finds the same bytes in this copy.
    // In the second row it starts at offset 6 and its 9 characters shrink to 6, written from
    // offset 0 over text that was already read.
    std::string text = c.text;
    const std::string_view here(text.data() + (raw->data() - c.text.data()), raw->size());
    EXPECT_EQ(std::string(text.data(), decodeJsonStringTo(here, text.data())), c.decoded);
    // Room for the raw length is enough, since an escape is never shorter than the bytes it
    // decodes to; the returned length then trims the rest.
    std::string other(raw->size(), '\0');
    other.resize(decodeJsonStringTo(*raw, other.data()));
    EXPECT_EQ(other, c.decoded);
  }
}

TEST(JsonReader, SettingAsideAcceptsAndRefusesWhatAWholeParseDoes) {
  // The bad strings sit in the very member that is set aside, so leaving it undecoded must not
  // skip its validation. In the last text the top level is an array, which puts "d" one level too
  // deep to be set aside.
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

}  // namespace
}  // namespace orvanel
