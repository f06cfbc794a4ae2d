#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(GraphemeClusters, KeepsEachUserPerceivedCharacterWhole) {
  struct Case {
    const char* text;
    std::vector<std::string_view> clusters;
  };
  const Case cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {" w\xc3\xb6", {" ", "w", "\xc3\xb6"}},
      // e + combining acute; thumbs up + skin tone; a flag; CR LF.
      {"e\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", {"e\xcc\x81", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}},
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!", {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "!"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(graphemeClusters(c.text), c.clusters);
  }
}

TEST(Utf16Units, RoundTripsAndRepairs) {
  EXPECT_EQ(utf16Units("a\xc3\xb6\xf0\x9f\x91\x8d"), (std::u16string{u'a', 0xF6, 0xD83D, 0xDC4D}));
  EXPECT_EQ(utf8FromUnits(u"a\u00f6\U0001F44D"), "a\xc3\xb6\xf0\x9f\x91\x8d");
  EXPECT_EQ(utf16Units("\xff"), std::u16string(1, char16_t{0xFFFD}));
  EXPECT_EQ(utf8FromUnits(std::u16string(1, char16_t{0xD800})), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace orvanel
