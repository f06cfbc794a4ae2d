#include "base/utf8.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(Utf8, ReplacesEachMaximalInvalidSubpartAndTellsValidText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", r},
      {"a\xE2\x80" "b", "a" + r + "b"},          // truncated three-byte sequence
      {"\xED\xA0\x80", r + r + r},                 // encoded surrogate
      {"\xC0\xAF", r + r},                         // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", r + r + r + r},         // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(validUtf8(c.in), c.out);
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
  }
}

TEST(Utf8, ValidatesStrictlyPastRunsOfAscii) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii text", true},  {"caf\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},  {"caf\xe9", false},
      {"\xc0\xaf", false},         {"\xed\xa0\x80", false},  // overlong, surrogate
      {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},      // above U+10FFFF, cut short
      {"abcdefgh\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
  }
}

// A view that ends inside a sequence whose remaining bytes follow it in memory: a parse
// must stop at the view's end, never complete the sequence from the bytes past it.
TEST(Utf8, AViewCutInsideASequenceIsInvalidInEveryFunction) {
  struct Sequence {
    const char* name;
    char32_t codePoint;
    std::string bytes;
  };
  const Sequence sequences[] = {
      {"two bytes (e acute)", U'\u00E9', "\xC3\xA9"},
      {"three bytes (euro sign)", U'\u20AC', "\xE2\x82\xAC"},
      {"three bytes, narrowed second byte (U+0800)", U'\u0800', "\xE0\xA0\x80"},
      {"four bytes (grinning face)", U'\U0001F600', "\xF0\x9F\x98\x80"},
      {"four bytes, narrowed second byte (U+10FFFF)", U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  const std::string r = "\xEF\xBF\xBD";
  // Before the sequence: nothing, and a run of ASCII long enough for the eight-byte steps.
  const std::string leads[] = {"", "a", "plain text"};
  for (const Sequence& s : sequences) {
    std::string encoded;
    appendUtf8(encoded, s.codePoint);
    ASSERT_EQ(encoded, s.bytes) << s.name;
    for (const std::string& lead : leads) {
      // The whole sequence, then more text: the bytes past every cut are real memory.
      const std::string whole = lead + s.bytes + "z";
      for (std::size_t cut = 1; cut <= s.bytes.size(); ++cut) {
        SCOPED_TRACE(std::string(s.name) + ", after " + std::to_string(lead.size()) +
                     " ASCII bytes, cut after byte " + std::to_string(cut));
        const std::string_view view(whole.data(), lead.size() + cut);
        const bool complete = cut == s.bytes.size();
        EXPECT_EQ(utf8SequenceLength(view, lead.size()), complete ? s.bytes.size() : 0u);
        EXPECT_EQ(isValidUtf8(view), complete);
        EXPECT_EQ(validUtf8(view), complete ? std::string(view) : lead + r);
      }
    }
  }
}

}  // namespace
}  // namespace orvanel
