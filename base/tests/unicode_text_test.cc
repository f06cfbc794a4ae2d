#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(GraphemeCount, CountsUserPerceivedCharacters) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0},
      {"SUM", 3},
      {"a\r\nb", 3},            // CR LF is one character
      {"\xE2\x80\x94", 1},      // em dash
      {"\xC2\xB7", 1},          // middle dot
      {"\xE2\x94\x80\xE2\x94\x80", 2},  // two box-drawing rules
      {"e\xCC\x81", 1},         // e + combining acute
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},  // a flag: two regional indicators
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(graphemeCount(text), count);
  }
}

}  // namespace
}  // namespace orvanel
