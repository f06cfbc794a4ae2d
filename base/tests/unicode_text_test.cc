#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(UnicodeText, UppercasesWithTheFullMapping) {
  EXPECT_EQ(uppercased("abc xyz"), "ABC XYZ");
  EXPECT_EQ(uppercased("\u00DF"), "SS");
  EXPECT_EQ(uppercased("\uFB03"), "FFI");
  EXPECT_EQ(uppercased("\u00E9t\u00E9"), "\u00C9T\u00C9");
  EXPECT_EQ(uppercased(""), "");
}

TEST(UnicodeText, SplitsWordsAtEveryWhiteSpaceCharacter) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n\r\v\f", {}},
      {"  one  two\tthree\n", {"one", "two", "three"}},
      // NO-BREAK SPACE, EN SPACE, LINE SEPARATOR, NEXT LINE, IDEOGRAPHIC SPACE.
      {"a\u00A0b\u2002c\u2028d\u0085e\u3000f", {"a", "b", "c", "d", "e", "f"}},
      // Not white space: ZERO WIDTH SPACE and the word joiner stay inside words.
      {"a\u200Bb\u2060c", {"a\u200Bb\u2060c"}},
      {"\u00E9t\u00E9 \U0001F600", {"\u00E9t\u00E9", "\U0001F600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(whiteSpaceSeparatedWords(c.text), c.words);
  }
}

}  // namespace
}  // namespace orvanel
