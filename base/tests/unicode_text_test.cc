#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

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

TEST(UnicodeText, NfcComposesCanonicallyEquivalentText) {
  struct Case {
    std::string text, composed;
  };
  const std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"e\u0301cole", "\u00e9cole"},                // a combining accent composes
      {"\u00e9cole", "\u00e9cole"},                 // already composed
      {"\u212b", "\u00c5"},                         // the Angstrom sign is a singleton
      {"q\u0307\u0323", "q\u0323\u0307"},           // marks put in canonical order
      {"\ufb01", "\ufb01"},                         // compatibility forms stay
      // Bytes that are not UTF-8 stay and bound what composes around them.
      {"e\u0301\xFF" "e\u0301", "\u00e9\xFF\u00e9"},
      {"\xFF\u0301", "\xFF\u0301"},
      {"e\xC3\u0301", "e\xC3\u0301"},
      {"A\u030A\xED\xA0\x80", "\u00c5\xED\xA0\x80"},  // an encoded surrogate is no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nfcNormalized(c.text), c.composed);
  }
}

TEST(UnicodeText, TrimmingRemovesWhiteSpaceOfEveryKindAtBothEnds) {
  struct Case {
    std::string text, trimmed;
  };
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {" \n\t\r\v\f", ""},
      {"\u0085\u00a0x\u2028\u2029\u3000", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is not White_Space
      {"", ""},
      {" \xff ", "\xff"},                  // a broken byte is never trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimmedWhiteSpace(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace orvanel
