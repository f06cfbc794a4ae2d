#include "engine/desktop/text_folding.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

struct FoldCase {
  const char* input;
  const char* expected;
};

TEST(DesktopTextFolding, AppSearchKeyFoldsCaseDiacriticsWidthAndMarks) {
  const FoldCase cases[] = {
      {" Editor ", "editor"},
      {"editor", "editor"},
      {"\u200EEDITOR", "editor"},
      {"\u200E Editor", "editor"},  // a mark before a leading blank does not protect it
      {" \u200F\u202A\uFEFF\u2066 \t", ""},
      {"Text  Edit", "text  edit"},  // inner white space stays as it is
      {"\u00C9dit", "edit"},
      {"E\u0301dit", "edit"},
      {"\uFF25\uFF44\uFF49\uFF54\uFF4F\uFF52", "editor"},  // full-width forms
      {"\uFF76\uFF9E", "\u30AC"},          // half-width KA and voiced mark become the ordinary GA
      {"Stra\u00DFe", "strasse"},          // full case folding
      {"\u0085Mail\u2028\u2029", "mail"},  // Unicode White_Space trimmed
      {"Caf\u00E9\u00A0", "cafe"},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(appSearchKey(c.input), c.expected);
  }
}

TEST(DesktopTextFolding, CollapsedSemanticTextJoinsWordsWithOneBlank) {
  const FoldCase cases[] = {
      {"", ""},
      {" \n\u200E\t ", ""},
      {"\t\u00C9dit\u200E  Title\n", "edit title"},
      {" Save  As ", "save as"},
      {"a\u2028b\u00A0\u00A0c", "a b c"},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapsedSemanticText(c.input), c.expected);
  }
}

TEST(DesktopTextFolding, UntrimmedKeysKeepOuterBlanksAndInvalidBytesBecomeReplacements) {
  const FoldCase cases[] = {
      {" Editor ", " editor "},
      {"\u3000\u200EStra\u00DFe\t", " strasse\t"},  // IDEOGRAPHIC SPACE is a wide space
      {"", ""},
      {"\xFF" "A\xC3", "\uFFFDa\uFFFD"},  // each invalid sequence is one U+FFFD
      {"\U0001D400\u0308", "\U0001D400"},  // a font variant is no width form; its mark goes
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(untrimmedSearchKey(c.input), c.expected);
  }
}

TEST(DesktopTextFolding, CaseFoldingKeepsMarksAndBlanksAndComposes) {
  const FoldCase cases[] = {
      {"", ""},
      {"Stra\u00DFe", "strasse"},
      {"E\u0301DIT", "\u00E9dit"},              // folded, then composed
      {"\u0130stanbul", "i\u0307stanbul"},      // not the Turkic folding
      {"\u1E9E \u03A3\u03B1\u03C2", "ss \u03C3\u03B1\u03C3"},  // capital sharp s, final sigma
      {" \uFF21 ", " \uFF41 "},                  // width and outer blanks stay
      {"\U00010400", "\U00010428"},             // outside the BMP (Deseret)
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(caseFolded(c.input), c.expected);
  }
}

TEST(DesktopTextFolding, TrimmingRemovesUnicodeWhiteSpaceOnly) {
  const FoldCase cases[] = {
      {"\u3000 intent \u0085", "intent"},
      {"\u2028\u2029", ""},
      {"\u200Bword\u200B", "\u200Bword\u200B"},  // ZERO WIDTH SPACE is no White_Space
      {"\U0001F600 x \U0001F600", "\U0001F600 x \U0001F600"},
      {"\xFF ", "\uFFFD"},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trimmedWhiteSpace(c.input), c.expected);
  }
}

TEST(DesktopTextFolding, LowerCasingKeepsDiacritics) {
  EXPECT_EQ(lowercased("\u00C9DIT Save"), "\u00E9dit save");
  EXPECT_EQ(lowercased("SAVE AS\u2026"), "save as\u2026");
  EXPECT_EQ(trimmedWhiteSpace("\u3000 intent \u0085"), "intent");
}

TEST(DesktopTextFolding, UnicodeEqualityComparesComposedForms) {
  EXPECT_TRUE(sameUnicodeText("Caf\u00E9", "Cafe\u0301"));
  EXPECT_FALSE(sameUnicodeText("Doc 1", "doc 1"));
  EXPECT_FALSE(sameUnicodeText("Doc 1", "Doc  1"));
}

TEST(DesktopTextFolding, FirstGraphemesCountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::int64_t limit;
    std::string expected;
    bool truncated;
  };
  const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";  // two flags
  const Case cases[] = {
      {"abc", 3, "abc", false},
      {"abcd", 3, "abc", true},
      {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301", true},
      {"e\u0301e\u0301", 2, "e\u0301e\u0301", false},
      {flags, 1, "\U0001F1E9\U0001F1EA", true},
      {"\r\nx", 1, "\r\n", true},
      {"", 0, "", false},
      {"a", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const BoundedText bounded = firstGraphemes(c.text, c.limit);
    EXPECT_EQ(bounded.text, c.expected);
    EXPECT_EQ(bounded.truncated, c.truncated);
  }
}

}  // namespace
}  // namespace orvanel::engine
