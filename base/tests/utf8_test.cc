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

}  // namespace
}  // namespace orvanel
