/*
 * Checks the Markdown link scanner against hand-written results and against ICU running the
 * regular expression it has to agree with. One helper gathers the destinations the scanner passes
 * to its callback, the oracle gathers the first capture group of each match, and both yield a
 * vector of strings in line order that can be compared directly. The last test runs the scanner
 * alone on very long input.
 */
#include "engine/local_tools/markdown_links.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <string>
#include <vector>

namespace orvanel::engine {
namespace {

std::vector<std::string> scanned(std::string_view line) {
  std::vector<std::string> destinations;
  forEachMarkdownLink(
      line, [&](std::string_view destination) { destinations.emplace_back(destination); });
  return destinations;
}

// The same links found by ICU with the regular expression the scanner stands for.
class RegexOracle {
 public:
  RegexOracle() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    regex_ = uregex_openC("\\[[^]]+\\]\\(([^)#]+)(?:#[^)]*)?\\)", 0, &parseError, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  ~RegexOracle() { uregex_close(regex_); }

  std::vector<std::string> links(const std::string& line) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened as UTF-8, the text has native positions that are byte offsets, so the 64-bit start
    // and end can cut `line` directly even when the destination is "çødé.md".
    UText* text = utext_openUTF8(nullptr, line.data(), static_cast<int64_t>(line.size()), &status);
    uregex_setUText(regex_, text, &status);
    std::vector<std::string> destinations;
    while (uregex_findNext(regex_, &status)) {
      const int64_t start = uregex_start64(regex_, 1, &status);
      const int64_t end = uregex_end64(regex_, 1, &status);
      destinations.push_back(
          line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    // The expression outlives this call but `line` need not, so it is moved to a static empty
    // buffer before the text is closed. Otherwise it would go on referring to the caller's bytes.
    static const UChar kNothing[1] = {0};
    uregex_setText(regex_, kNothing, 0, &status);
    utext_close(text);
    return destinations;
  }

 private:
  URegularExpression* regex_ = nullptr;
};

TEST(MarkdownLinks, FindsTheDestinationsOfTypicalLines) {
  struct Case {
    std::string line;
    std::vector<std::string> destinations;
  };
  // In "[a](x#no-close [b](c.md)" the fragment runs to the first closing parenthesis and swallows
  // the second link, which leaves only "x".
  const Case cases[] = {
      {"See [setup](setup.md#install).", {"setup.md"}},
      {"[a](x.md) and [b](y.md)", {"x.md", "y.md"}},
      {"![logo](img/logo.png)", {"img/logo.png"}},
      {"[t](doc.md \"Title\")", {"doc.md \"Title\""}},
      {"[](empty.md) [x]() [y](#only-fragment)", {}},
      {"[[nested]](n.md)", {}},
      {"[[a](b.md)", {"b.md"}},
      {"[a] (spaced.md) [b](ok.md", {}},
      {"[a](x#frag#more) [b](z.md)", {"x", "z.md"}},
      {"[a](x#no-close [b](c.md)", {"x"}},
      {"[ünï](çødé.md)", {"çødé.md"}},
  };
  RegexOracle oracle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(scanned(c.line), c.destinations);
    EXPECT_EQ(oracle.links(c.line), c.destinations);
  }
}

TEST(MarkdownLinks, AgreesWithTheRegularExpressionOnEveryShortLine) {
  // Every line of up to six characters over the delimiters and one letter.
  const std::string alphabet = "[]()#a";
  RegexOracle oracle;
  std::string line;
  int checked = 0;
  const auto visit = [&](const auto& self, std::size_t length) -> void {
    if (scanned(line) != oracle.links(line)) {
      ADD_FAILURE() << "differs on " << line;
      return;
    }
    ++checked;
    if (length == 6) return;
    for (char c : alphabet) {
      line.push_back(c);
      self(self, length + 1);
      line.pop_back();
    }
  };
  visit(visit, 0);
  // Lengths 0 to 6 over six characters give 1 + 6 + 36 + 216 + 1296 + 7776 + 46656 lines. A
  // mismatch returns before its extensions are visited, so it lowers this count too.
  EXPECT_EQ(checked, 55987);
}

TEST(MarkdownLinks, ScansLinesThatMakeABacktrackingMatcherQuadratic) {
  std::string openers(1000000, '[');
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "[a](";
  EXPECT_EQ(scanned(openers + unclosed).size(), 0u);
  // One closing parenthesis at the end turns the first "[a](" into a link whose
  // destination runs to it.
  const std::vector<std::string> closed = scanned(openers + unclosed + ")");
  ASSERT_EQ(closed.size(), 1u);
  // The run of openers belongs to the label, so the destination lacks only the first "[a](":
  // 800000 - 4 = 799996 bytes.
  EXPECT_EQ(closed[0].size(), unclosed.size() - 4);
}

}  // namespace
}  // namespace orvanel::engine
