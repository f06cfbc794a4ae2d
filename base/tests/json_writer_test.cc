#include "base/json_writer.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/utf8.h"

#include <cmath>
#include <limits>

namespace orvanel {
namespace {

std::string compact(const Json& value) { return writeJson(value).value(); }

TEST(JsonWriter, WritesSortedKeysEscapedSlashAndNoSpaces) {
  const Json value = Json::parse(R"({"b":1,"a":"/tmp","c":{"z":[true,null],"y":false}})");
  EXPECT_EQ(compact(value), R"({"a":"\/tmp","b":1,"c":{"y":false,"z":[true,null]}})");
}

TEST(JsonWriter, EscapesControlCharactersAndKeepsOtherTextRaw) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"plain ~ text\x7f", "\"plain ~ text\x7f\""},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xE2\x80\x94 caf\xC3\xA9", "\"\xE2\x80\x94 caf\xC3\xA9\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(compact(Json::array({c.text})), "[" + c.written + "]");
  }
}

// Texts long enough to be given their room at once, with every kind of escape and after
// and before other members, are written and read back whole.
TEST(JsonWriter, WritesAndReadsBackLongTextsWhole) {
  const std::string piece = std::string("x/\"\\\n", 5) + std::string("\x01\xC3\xA9", 3);
  const std::string writtenPiece = R"(x\/\"\\\n\u0001)" "\xC3\xA9";
  std::string text;
  std::string written;
  for (int i = 0; i < 20000; ++i) {
    text += piece;
    written += writtenPiece;
  }
  const std::string plain(200000, 'p');
  const Json value = {{"a", 1}, {"long", text}, {"plain", plain}, {"z", "/"}};
  const std::string document = compact(value);
  EXPECT_EQ(document, R"({"a":1,"long":")" + written + R"(","plain":")" + plain +
                          R"(","z":"\/"})");
  EXPECT_EQ(parseJsonDocument(document).value(), value);
}

// The service's wire keeps a string's every byte: what is not UTF-8 is written as the
// escape of a lone low surrogate, which only the byte-keeping reader turns back; the
// ordinary reader sees U+FFFD, and valid text is written as everywhere else.
TEST(JsonWriter, KeepsTheBytesOfStringsThatAreNotUtf8ForTheByteKeepingReader) {
  struct Case {
    std::string text;
    std::string written;  // the string literal, quotes included
  };
  const Case cases[] = {
      {"/tmp/a\xFF" "b", R"("\/tmp\/a\udcffb")"},
      {"\x80", R"("\udc80")"},
      {"caf\xC3\xA9 \xC3", R"("café \udcc3")"},
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate is no UTF-8
      {"\xC0\xAF\n\"", R"("\udcc0\udcaf\n\"")"},     // nor is an overlong "/"
      {std::string("a\0\xFE", 3), R"("a\u0000\udcfe")"},
      {"plain \xE2\x80\x94", "\"plain \xE2\x80\x94\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const Json value = Json::array({c.text, Json::object({{c.text, 1}})});
    const std::string document = writeJsonKeepingBytes(value).value();
    EXPECT_EQ(document, "[" + c.written + ",{" + c.written + ":1}]");
    EXPECT_EQ(parseJsonDocumentKeepingBytes(document).value(), value);
    EXPECT_EQ(parseJsonDocument(document).value()[0], validUtf8(c.text));
  }
  // Lone surrogates that stand for no byte still become U+FFFD.
  EXPECT_EQ(parseJsonDocumentKeepingBytes(R"(["\udc7f\ud800 \udd00"])").value(),
            Json::array({"\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"}));
}

TEST(JsonWriter, WritesNumbersInTheirShortestForm) {
  struct Case {
    Json value;
    std::string written;
  };
  const Case cases[] = {
      {Json(100.0), "100"},
      {Json(-0.0), "0"},
      {Json(0.1), "0.1"},
      {Json(1e300), "1e+300"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(2.5), "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(compact(Json::array({c.value})), "[" + c.written + "]");
  }
}

TEST(JsonWriter, AppendsANumberAsItWritesOneAndRefusesNonFiniteOnes) {
  for (const double number : {100.0, -0.0, 0.1, 1e300, 2.5, -63113904000.0, 1e15, 123456.789}) {
    SCOPED_TRACE(number);
    std::string out = "x";
    EXPECT_TRUE(appendJsonNumber(out, number));
    EXPECT_EQ(out, "x" + compact(Json(number)));
  }
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    std::string out = "x";
    EXPECT_FALSE(appendJsonNumber(out, bad));
    EXPECT_EQ(out, "x");
  }
}

TEST(JsonWriter, RefusesNonFiniteNumbersAnywhere) {
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    const Result<std::string> text = writeJson(Json{{"a", Json::array({1, Json{{"b", bad}}})}});
    EXPECT_FALSE(text.ok());
  }
}

TEST(JsonWriter, PrettyPrintsOneMemberPerLineWithSpacedColons) {
  const Json value = Json::parse(R"({"b":[1,2],"a":{},"c":[]})");
  EXPECT_EQ(writeJson(value, JsonStyle::kPretty).value(),
            "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2\n  ],\n  \"c\" : []\n}");
}

}  // namespace
}  // namespace orvanel
