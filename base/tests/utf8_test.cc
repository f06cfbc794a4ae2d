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

}  // namespace
}  // namespace orvanel
