#include "base/utf8_prefix.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(Utf8Prefix, CutsAfterWholeCodePoints) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 9, "abc"},
      {"\xC3\xA9t\xC3\xA9", 1, "\xC3\xA9"},                // é is two bytes
      {"\xE2\x82\xAC" "1", 1, "\xE2\x82\xAC"},             // € is three
      {"\xF0\x9F\x99\x82!", 1, "\xF0\x9F\x99\x82"},        // an emoji is four
      {"e\xCC\x81x", 1, "e"},                              // a combining mark is its own
      {"\x80\x80" "a", 1, "\x80\x80"},                     // stray continuations stay together
      {"\xC3", 1, "\xC3"},                                  // a cut-off lead byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.count));
    EXPECT_EQ(firstCodePoints(c.text, c.count), c.prefix);
  }
}

}  // namespace
}  // namespace orvanel
