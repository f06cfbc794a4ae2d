/*
 * Checks the readers that turn command-line words into options, flags, numbers and points, and the
 * one that quotes text for JavaScript. The number and point readers answer std::nullopt for text
 * they cannot take whole and in range, never a partial or clamped value, so the tables compare the
 * optional itself.
 */
#include "engine/protocol/argument_readers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <limits>

namespace orvanel::engine {
namespace {

// The next word is taken whatever it looks like, so "--x" can be a title; an option that comes
// last has no value.
TEST(ArgumentReaders, OptionTakesTheWordAfterTheFirstOccurrence) {
  EXPECT_EQ(option({"--app", "Safari", "--app", "Notes"}, "--app"), "Safari");
  EXPECT_EQ(option({"--app"}, "--app"), std::nullopt);
  EXPECT_EQ(option({"--title", "--x"}, "--title"), "--x");
  EXPECT_EQ(option({"x", "--APP", "y"}, "--app"), std::nullopt);
}

TEST(ArgumentReaders, FlagMatchesWholeWordsOnly) {
  EXPECT_TRUE(flag({"a", "--dry-run"}, "--dry-run"));
  EXPECT_FALSE(flag({"--dry-run=1"}, "--dry-run"));
  EXPECT_FALSE(flag({}, "--dry-run"));
}

TEST(ArgumentReaders, FiniteDoubleReadsCLocaleNumbersOnly) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // Hexadecimal floats count as numbers: 0x1.8p3 is 1.5 times 8, so 12. 1e999 is beyond the range
  // of a double and is refused, not read as infinity.
  const Case cases[] = {
      {"1e3", 1000},     {"0x10", 16},      {"0x1.8p3", 12},  {"-2.5", -2.5},
      {"+7", 7},         {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt},
      {"\t1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1,5", std::nullopt}, {"1e999", std::nullopt}, {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(finiteDoubleOption({"--n", c.text}, "--n"), c.value);
  }
  EXPECT_EQ(finiteDoubleOption({"--n"}, "--n"), std::nullopt);
}

TEST(ArgumentReaders, FiniteDoubleIgnoresTheProcessLocale) {
  const char* previous = ::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  if (::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  // These are EXPECT and not ASSERT so that a failure still reaches the line that restores the
  // locale.
  EXPECT_EQ(readFiniteDouble("1.5"), 1.5);
  EXPECT_EQ(readFiniteDouble("1,5"), std::nullopt);
  ::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ArgumentReaders, ParsePointNeedsExactlyTwoFiniteNumbers) {
  struct Case {
    std::optional<std::string> text;
    bool found;
    double x, y;
  };
  // Empty pieces and words are passed over, so "10,x,20" still has its two numbers. Tabs and
  // spaces around a number are trimmed, but a line feed is not.
  const Case cases[] = {
      {"10, 20", true, 10, 20}, {",10,,20,", true, 10, 20}, {"10,x,20", true, 10, 20},
      {"\t1\t,2 ", true, 1, 2}, {"10,20,30", false, 0, 0}, {"10", false, 0, 0},
      {"inf,2", false, 0, 0},   {"1,\n2", false, 0, 0},     {std::nullopt, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    const std::optional<Point> point = parsePoint(c.text);
    ASSERT_EQ(point.has_value(), c.found);
    if (point) {
      EXPECT_EQ(point->x, c.x);
      EXPECT_EQ(point->y, c.y);
    }
  }
}

TEST(ArgumentReaders, DecimalIntegersAreSignsAndAsciiDigitsInRange) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // The last number in range is accepted at both ends, and one more is refused, not wrapped.
  const Case cases[] = {
      {"0", 0}, {"-5", -5}, {"+12", 12},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {"5.0", std::nullopt}, {" 5", std::nullopt}, {"1e3", std::nullopt}, {"1_000", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // Arabic-Indic digit three
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDecimalInteger(c.text), c.value);
  }
}

TEST(ArgumentReaders, UnsignedIntegersAllowMinusOnlyBeforeZero) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // "-1" must not wrap round to the largest value, as strtoull would have it.
  const Case cases[] = {
      {"42", 42}, {"+7", 7}, {"-0", 0}, {"-000", 0}, {"-1", std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseUnsignedInteger(c.text), c.value);
  }
}

TEST(ArgumentReaders, JavaScriptLiteralQuotesAndEscapes) {
  EXPECT_EQ(javaScriptLiteral("say \"hi\""), R"("say \"hi\"")");
  EXPECT_EQ(javaScriptLiteral(""), R"("")");
  // The escaped slash keeps the literal from closing a script element it is placed in.
  EXPECT_EQ(javaScriptLiteral("</script>"), R"("<\/script>")");
}

}  // namespace
}  // namespace orvanel::engine
