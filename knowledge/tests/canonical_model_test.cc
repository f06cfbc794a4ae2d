// The canonical transcript model: block and message texts, block JSON, externalized
// previews and the canonical JSON text that digests are taken over.
#include <gtest/gtest.h>

#include <random>

#include "base/json_reader.h"
#include "knowledge/model/canonical_block.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge {
namespace {

// Empty fields get no key in the JSON. The searchable text joins the non-empty kind, name, call id
// and text with line feeds, in that order, and leaves the payload out.
TEST(CanonicalBlock, JsonAndSearchableText) {
  struct Case {
    const char* name;
    CanonicalBlock block;
    std::string json;
    std::string searchable;
  };
  // A payload appears only when its text parses to more than a bare value: broken JSON and "done"
  // are both dropped without an error. Slashes are written escaped, so "/a/b" becomes "\/a\/b".
  const Case cases[] = {
      {"tool call with payload",
       {3, "tool_call", "", "shell", "c1", R"({"b":1,"a":2})"},
       R"({"call_id":"c1","kind":"tool_call","name":"shell","ordinal":3,"payload":{"a":2,"b":1}})",
       "tool_call\nshell\nc1"},
      {"payload that is not JSON",
       {0, "text", "hello", "", "", "{not json"},
       R"({"kind":"text","ordinal":0,"text":"hello"})",
       "text\nhello"},
      {"payload that is a bare string",
       {1, "tool_result", "ok", "", "c2", R"("done")"},
       R"({"call_id":"c2","kind":"tool_result","ordinal":1,"text":"ok"})",
       "tool_result\nc2\nok"},
      {"path in payload",
       {2, "file", "", "", "", R"({"path":"/a/b"})"},
       R"({"kind":"file","ordinal":2,"payload":{"path":"\/a\/b"}})",
       "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalJSON::payload(c.block.json()), c.json);
    EXPECT_EQ(c.block.searchableText(), c.searchable);
  }
}

TEST(TranscriptMessage, TextsSkipEmptyParts) {
  TranscriptMessage message;
  // The image block has no text, so it adds nothing to displayText(), not even a blank line, but
  // its kind still counts in text().
  message.blocks = {{0, "image", "", "", "", ""}, {1, "text", "hi", "", "", ""}};
  EXPECT_EQ(message.displayText(), "hi");
  EXPECT_EQ(message.text(), "image\ntext\nhi");
  EXPECT_EQ(TranscriptMessage{}.text(), "");
  EXPECT_EQ(TranscriptMessage{}.displayText(), "");
}

// Externalizing cuts the text to a number of user-perceived characters and replaces the payload
// with a reference to the source record; ordinal, kind, name and call id stay.
TEST(CanonicalBlock, ExternalizedKeepsAPreviewOfWholeCharacters) {
  const SourceRecordReference reference{"/logs/a.jsonl", 10, 300000, std::string(64, 'a')};
  // A limit of 10 counted in bytes would cut this string in half, so it must come back whole.
  const std::string twoByteTen = "ééééééééé\xC3\xA9";  // 10 characters, 20 bytes
  // Two emoji held together by a zero-width joiner. Counting code points would keep only the first
  // of them at a preview of 1.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // one cluster, 11 bytes
  const std::string accent = "e\xCC\x81";              // e + combining acute: one cluster
  struct Case {
    const char* name;
    std::string text;
    std::int64_t preview;
    std::string expectedText;
    bool truncated;
  };
  const Case cases[] = {
      {"fits exactly", "abcdefghij", 10, "abcdefghij", false},
      {"one too many", "abcdefghij", 9, "abcdefghi", true},
      {"bytes are not characters", twoByteTen, 10, twoByteTen, false},
      {"joined emoji is one character", family + "x", 1, family, true},
      {"combining mark stays with its letter", accent + accent, 1, accent, true},
      {"empty text", "", 5, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block starts with a payload of its own, which must not show up in the copy's payload.
    const CanonicalBlock block{4, "tool_result", c.text, "shell", "c9", R"({"big":true})"};
    const CanonicalBlock copy = block.externalized(reference, c.preview);
    EXPECT_EQ(copy.text, c.expectedText);
    EXPECT_EQ(copy.ordinal, 4);
    EXPECT_EQ(copy.kind, "tool_result");
    EXPECT_EQ(copy.name, "shell");
    EXPECT_EQ(copy.callID, "c9");
    // The byte count describes the full text, not the preview: for the emoji plus "x" it is 12,
    // while the preview keeps 11 bytes.
    const Json expected{{"storage", "source_record_v1"},
                        {"source", reference.json()},
                        {"block_ordinal", 4},
                        {"original_text_utf8_bytes", c.text.size()},
                        {"text_truncated", c.truncated}};
    EXPECT_EQ(copy.payloadJSON, CanonicalJSON::payload(expected));
  }
  // The loop above builds its expected payload with the same writer as the code under test, so
  // this case spells out the stored text literally, including key order and escaped slashes.
  const CanonicalBlock whole{0, "text", twoByteTen, "", "", ""};
  EXPECT_EQ(
      whole.externalized(reference, 10).payloadJSON,
      R"({"block_ordinal":0,"original_text_utf8_bytes":20,"source":{"length":300000,"offset":10,)"
      R"("path":"\/logs\/a.jsonl","sha256":")" +
          std::string(64, 'a') +
          R"("},)"
          R"("storage":"source_record_v1","text_truncated":false})");
}

// payload() gives text only for objects and arrays, and an empty string for bare values. string()
// writes bare values too, with strings unquoted.
TEST(CanonicalJSON, PayloadAndStringForms) {
  const Json object = Json::parse(R"({"z":[1,2.5,"é/"],"a":{"y":null,"b":true}})");
  const Json number = 42;
  const Json text = "plain";
  // This must not pass through a double, which would round it up to 18446744073709551616.
  const Json big = std::numeric_limits<std::uint64_t>::max();
  const Json negative = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    const Json* value;
    std::string payload;
    std::string string;
  };
  // An integral double is written without a fraction, so 100.0 reads "100" and cannot be told from
  // an integer afterwards.
  const Json truth = true, falsity = false, null = nullptr, integralDouble = 100.0, fraction = 0.1;
  // One infinite number makes the whole array unwritable; the result is empty text in both forms,
  // with no null put in its place.
  const Json nonFinite = Json::array({std::numeric_limits<double>::infinity()});
  const Case cases[] = {
      {"object", &object, R"({"a":{"b":true,"y":null},"z":[1,2.5,"é\/"]})",
       R"({"a":{"b":true,"y":null},"z":[1,2.5,"é\/"]})"},
      {"number", &number, "", "42"},
      {"string", &text, "", "plain"},
      {"true", &truth, "", "true"},
      {"false", &falsity, "", "false"},
      {"null", &null, "", "null"},
      {"largest unsigned", &big, "", "18446744073709551615"},
      {"smallest signed", &negative, "", "-9223372036854775808"},
      {"integral double", &integralDouble, "", "100"},
      {"fraction", &fraction, "", "0.1"},
      {"non-finite inside", &nonFinite, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalJSON::payload(*c.value), c.payload);
    EXPECT_EQ(CanonicalJSON::string(c.value), c.string);
  }
  // A null pointer means no value and gives empty text, unlike a JSON null, which gives "null".
  EXPECT_EQ(CanonicalJSON::string(nullptr), "");
}

// Random documents of every JSON type, nested a few levels.
class RandomDocuments {
 public:
  // A fixed seed repeats the same documents with the same toolchain. The standard leaves the
  // algorithm of uniform_int_distribution open, so another library may produce different ones.
  explicit RandomDocuments(unsigned seed) : random_(seed) {}

  // The top level is an object or an array because payload() returns empty text for anything else,
  // and the test requires text.
  Json document() { return pick(2) == 0 ? object(0) : array(0); }

 private:
  // Gives 0 to n - 1. Zero is not a valid n, since n - 1 would wrap round to the largest size.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string text() {
    // A mix of characters that JSON must escape, multi-byte ones and plain ones. The NUL needs an
    // explicit length, because a plain literal would end before it.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "/",
                                                    "\\",
                                                    "\"",
                                                    "\n",
                                                    "\t",
                                                    "\x01",
                                                    "é",
                                                    "😀",
                                                    "\xE2\x80\xA8",
                                                    " ",
                                                    "0",
                                                    "{",
                                                    "\x7F",
                                                    std::string("\0", 1)};
    std::string out;
    for (std::size_t n = pick(6); n > 0; --n) out += pieces[pick(pieces.size())];
    return out;
  }

  Json scalar() {
    switch (pick(8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return static_cast<std::int64_t>(random_()) - static_cast<std::int64_t>(random_() >> 1);
      case 3:
        // The first draw fills the high 32 bits and the second the low ones, so the sum reaches at
        // most the largest unsigned 64-bit value.
        return static_cast<std::uint64_t>(random_()) * 4294967296u + random_();
      case 4:
        // Centres a 32-bit draw on zero, then scales it by a power of two from -60 to 59, which
        // gives fractions as well as large values of both signs.
        return std::ldexp(static_cast<double>(random_()) - 2147483648.0,
                          static_cast<int>(pick(120)) - 60);
      case 5:
        // Integral doubles from -50000 to 49999, which are written like integers and come back
        // from the parser as such.
        return static_cast<double>(static_cast<std::int64_t>(random_() % 100000) - 50000);
      case 6:
        // One to 1000 times the smallest normal double, to try exponents at the low end of the
        // range.
        return std::numeric_limits<double>::min() * static_cast<double>(pick(1000) + 1);
      default:
        return text();
    }
  }

  Json value(int depth) {
    // Stops the recursion: from depth 4 on only scalars are drawn, whatever the generator gives.
    if (depth >= 4) return scalar();
    switch (pick(5)) {
      case 0:
        return object(depth + 1);
      case 1:
        return array(depth + 1);
      default:
        return scalar();
    }
  }

  Json object(int depth) {
    Json out = Json::object();
    // Keys are random and may repeat; a later value then replaces the earlier one, so the object
    // can end up with fewer than n members.
    for (std::size_t n = pick(5); n > 0; --n) out[text()] = value(depth);
    return out;
  }

  Json array(int depth) {
    Json out = Json::array();
    for (std::size_t n = pick(5); n > 0; --n) out.push_back(value(depth));
    return out;
  }

  std::mt19937 random_;
};

// Compares the written texts and not the parsed values, since a number may change type on the way:
// 100.0 is written as "100" and read as an integer, yet must be written as "100" again.
TEST(CanonicalJSON, WritingIsAFixedPointOfParseThenWrite) {
  RandomDocuments documents(20260312);
  for (int i = 0; i < 2000; ++i) {
    const Json original = documents.document();
    const std::string first = CanonicalJSON::payload(original);
    ASSERT_FALSE(first.empty()) << "document " << i;
    Result<Json> parsed = parseJsonDocument(first);
    ASSERT_TRUE(parsed.ok()) << "document " << i << ": " << first;
    const std::string second = CanonicalJSON::payload(parsed.value());
    ASSERT_EQ(second, first) << "document " << i;
  }
}

}  // namespace
}  // namespace orvanel::knowledge
