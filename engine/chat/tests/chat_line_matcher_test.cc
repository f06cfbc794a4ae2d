/*
 * Checks matchChatLine against a hand-written table of lines and against three regular expressions
 * run by ICU. For the comparison, lines are built as UTF-16, which ICU reads directly. The matcher
 * gets the same line as UTF-8, and its parts are turned back into UTF-16 before they are compared.
 * One IcuPatterns object compiles the patterns once and serves all the generated lines.
 */
#include "engine/chat/chat_line_matcher.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/unicode_text.h"

namespace orvanel::engine {
namespace {

// Without a shape the line must not match, and the three strings are then not compared.
struct Expected {
  std::string line;
  std::optional<ChatLineShape> shape;
  std::string timestamp, sender, text;
};

TEST(ChatLineMatcher, ReadsTheThreeLineShapes) {
  using enum ChatLineShape;
  // Some rows pin which part gets a blank that could go to either side. In "[x]   : y" the sender
  // needs at least one character, so the skipped blanks give up their last one and the sender is "
  // ".
  const std::vector<Expected> cases = {
      {"[12/01/2024, 10:15:30] Alice: Hello", kBracketed, "12/01/2024, 10:15:30", "Alice", "Hello"},
      {"[01/02/2024, 09:00:00] Ana: note: bring keys", kBracketed, "01/02/2024, 09:00:00", "Ana",
       "note: bring keys"},
      {"[x]   : y", kBracketed, "x", " ", "y"},
      {"[x]:y", std::nullopt, "", "", ""},
      {"[]a: b", std::nullopt, "", "", ""},
      {"12/01/2024, 10:15 - Bob: Hi", kDashWithSender, "12/01/2024, 10:15", "Bob", "Hi"},
      {"12/01/2024, 10:15 - Messages are end-to-end encrypted.", kDashSystem, "12/01/2024, 10:15", "",
       "Messages are end-to-end encrypted."},
      {"12/01/2024, 10:25 - South Desk changed this group's icon", kDashSystem, "12/01/2024, 10:25", "",
       "South Desk changed this group's icon"},
      {"1/2/24, 3:04 PM - North Desk: Meet at 5?", kDashWithSender, "1/2/24, 3:04 PM", "North Desk",
       "Meet at 5?"},
      {"a,  - b", kDashSystem, "a, ", "", "b"},
      {"a,b - c - d: e", kDashWithSender, "a,b", "c - d", "e"},
      {"a, b -  -  x", kDashSystem, "a, b", "", "-  x"},
      {"no comma - here: x", std::nullopt, "", "", ""},
      {",a - b", std::nullopt, "", "", ""},
      {"2024-01-12 10:15:30 North Desk: Hello", std::nullopt, "", "", ""},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<ChatLineMatch> match = matchChatLine(c.line);
    ASSERT_EQ(match.has_value(), c.shape.has_value());
    if (!match) continue;
    EXPECT_EQ(match->shape, *c.shape);
    EXPECT_EQ(match->timestamp, c.timestamp);
    EXPECT_EQ(match->sender, c.sender);
    EXPECT_EQ(match->text, c.text);
  }
}

TEST(ChatLineMatcher, AnswersHostileLinesWhole) {
  // With no dash to end on, a backtracking .+?,\s*.+? can try each comma against each later end,
  // so its work grows with the square of the length. The blank runs below do the same to \s*.
  const std::string commas = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "a,";
    return text;
  }();
  EXPECT_FALSE(matchChatLine(commas));
  EXPECT_FALSE(matchChatLine("[x]" + std::string(100'000, ' ')));
  EXPECT_FALSE(matchChatLine("x, y" + std::string(100'000, ' ') + "z"));
  const std::optional<ChatLineMatch> longSender =
      matchChatLine("a, b - " + std::string(100'000, 'c') + ": d");
  ASSERT_TRUE(longSender);
  EXPECT_EQ(longSender->sender.size(), 100'000u);
}

// The regular expressions themselves, run by ICU: the reference the matcher must agree with.
class IcuPatterns {
 public:
  IcuPatterns() {
    // A pattern's index is compared with the number behind ChatLineShape, so this order must
    // follow the enum. It also settles overlaps: "a, b - c: d" fits the second and the third
    // pattern, and the first hit wins.
    const char* patterns[3] = {R"(^\[([^\]]+)\]\s*([^:]+):\s?(.*)$)", R"(^(.+?,\s*.+?)\s+-\s+([^:]+):\s?(.*)$)",
                               R"(^(.+?,\s*.+?)\s+-\s+(.*)$)"};
    for (int i = 0; i < 3; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError{};
      regex_[i] = uregex_openC(patterns[i], 0, &parseError, &status);
      EXPECT_TRUE(U_SUCCESS(status));
    }
  }
  ~IcuPatterns() {
    for (URegularExpression* regex : regex_) uregex_close(regex);
  }

  // The shape and groups, as UTF-16, of the first pattern that matches.
  std::optional<std::pair<int, std::vector<std::u16string>>> match(const std::u16string& line) {
    for (int i = 0; i < 3; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      // ICU keeps a pointer to the text, not a copy, so the groups are copied out while the
      // caller's line still exists.
      uregex_setText(regex_[i], line.data(), static_cast<int32_t>(line.size()), &status);
      if (!uregex_matches(regex_[i], 0, &status)) continue;
      std::vector<std::u16string> groups;
      const int32_t count = uregex_groupCount(regex_[i], &status);
      // Group 0 is the whole match and is not counted, hence 1 up to and including count. No group
      // here is optional, so a match gives each one a start and an end.
      for (int32_t g = 1; g <= count; ++g) {
        const int32_t start = uregex_start(regex_[i], g, &status);
        const int32_t end = uregex_end(regex_[i], g, &status);
        groups.push_back(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
      }
      return std::pair{i, groups};
    }
    return std::nullopt;
  }

 private:
  URegularExpression* regex_[3] = {};
};

// A failed ASSERT leaves only this function, so the loops that call it test HasFatalFailure to
// stop at the first difference.
void expectSameAsIcu(IcuPatterns& icu, const std::u16string& units) {
  const std::string line = utf8FromUnits(units);
  const auto reference = icu.match(units);
  const std::optional<ChatLineMatch> mine = matchChatLine(line);
  ASSERT_EQ(mine.has_value(), reference.has_value()) << "line [" << line << "]";
  if (!mine) return;
  ASSERT_EQ(static_cast<int>(mine->shape), reference->first) << "line [" << line << "]";
  const std::vector<std::u16string>& groups = reference->second;
  ASSERT_EQ(utf16Units(mine->timestamp), groups[0]) << "line [" << line << "]";
  if (mine->shape == ChatLineShape::kDashSystem) {
    ASSERT_EQ(utf16Units(mine->text), groups[1]) << "line [" << line << "]";
  } else {
    ASSERT_EQ(utf16Units(mine->sender), groups[1]) << "line [" << line << "]";
    ASSERT_EQ(utf16Units(mine->text), groups[2]) << "line [" << line << "]";
  }
}

TEST(ChatLineMatcher, AgreesWithIcuOnEveryShortLineAndRandomLongOnes) {
  IcuPatterns icu;
  // The no-break space counts as \s for ICU but takes two bytes in UTF-8, so a matcher that looks
  // for blanks byte by byte would differ here.
  const std::u16string alphabet = u"a, \t-:[]\u00A0";
  const std::size_t letters = alphabet.size();
  for (std::size_t length = 0; length <= 5; ++length) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < length; ++i) total *= letters;
    std::u16string line(length, u'a');
    // n is read in base 9, lowest digit first: at length 2, n = 9 gives "a,". Five units are
    // enough for a bracketed line such as "[a]a:", but the dash shapes need at least 6 and 8, so
    // only the random lines below reach them.
    for (std::size_t n = 0; n < total; ++n) {
      std::size_t rest = n;
      for (std::size_t i = 0; i < length; ++i) {
        line[i] = alphabet[rest % letters];
        rest /= letters;
      }
      expectSameAsIcu(icu, line);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // The seed is fixed, and plain % is used on the generator's output, so each run tests the same
  // lines with any standard library.
  std::mt19937 random(20240112);
  for (int n = 0; n < 20'000; ++n) {
    std::u16string line(8 + random() % 40, u'a');
    for (char16_t& unit : line) unit = alphabet[random() % letters];
    expectSameAsIcu(icu, line);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orvanel::engine
