#include "engine/local_tools/text_folding.h"

#include <gtest/gtest.h>

#include "engine/local_tools/line_regex.h"

namespace orvanel::engine {
namespace {

TEST(TextFolding, LowercasesWithTheFullLocaleIndependentMapping) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ÄÖÜ", "äöü"},
      {"\xe2\x84\xaa", "k"},      // Kelvin sign
      {"\xc4\xb0", "i\xcc\x87"},  // dotted capital I: "i" and a combining dot
      {"ΣΑΣ", "σας"},             // the final-sigma rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lowercased(c.text), c.lowered);
  }
}

TEST(TextFolding, CutsAfterWholeGraphemeClusters) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"e\xcc\x81"
       "e\xcc\x81"
       "e",
       2,
       "e\xcc\x81"
       "e\xcc\x81"},
      {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"
       "x",
       1, "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"},  // flag
      {"a\xe2\x80\x8d", 1, "a\xe2\x80\x8d"},    // ZWJ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(firstCharacters(c.text, c.count), c.expected);
  }
}

TEST(TextFolding, RegexLiteralMatchesTheTextAndNothingElse) {
  for (const std::string query : {"a.b", "x\\E.*", "(", "[a-z]", "$^|?+", "f\xc3\xbc\xc3\x9f"}) {
    SCOPED_TRACE(query);
    Result<LineRegex> regex = LineRegex::compile("^" + regexLiteral(query) + "$", false);
    ASSERT_TRUE(regex.ok()) << regex.error();
    EXPECT_TRUE(regex.value().matches(query));
    EXPECT_FALSE(regex.value().matches(query + "x"));
    EXPECT_FALSE(regex.value().matches("axb"));
  }
}

}  // namespace
}  // namespace orvanel::engine
