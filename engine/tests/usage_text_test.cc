// The usage text against its golden copy, and against the verb tables: every verb has a
// synopsis.
#include "engine/front/usage_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

// Splits at each newline and drops it. A newline at the very end opens no further line, so
// "a\nb\n" gives two lines, while "a\n\nb" gives three with an empty one in the middle.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// An unset variable and a file that cannot be opened both come out as empty text, which the golden
// test reports as not found. Binary mode keeps the bytes as they are, so line endings take part in
// the comparison.
std::string goldenUsage() {
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  if (sourceDirectory == nullptr) return {};
  std::ifstream file(std::string(sourceDirectory) + "/engine/tests/golden/usage.txt",
                     std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(UsageText, MatchesItsGoldenCopy) {
  const std::string golden = goldenUsage();
  // Stops here, so that a missing file is reported as such and not as a difference over the whole
  // text.
  ASSERT_FALSE(golden.empty()) << "golden usage text not found (ORVANEL_SOURCE_DIR)";
  EXPECT_EQ(usageText(), golden);
}

TEST(UsageText, HasSeventyFiveLinesWithTitleSynopsesAndClosing) {
  const std::string_view text = usageText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = linesOf(text);
  // Fatal on purpose: the fixed indexes below reach up to 74 and would run past a shorter vector.
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines[0], "Orvanel Computer \u2014 fast local semantic control");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Usage:");
  EXPECT_EQ(lines[3], "  orvanel serve [--socket PATH]");
  EXPECT_EQ(lines[71], "  orvanel chat-export ID --format json|md|csv --output ABSOLUTE_PATH");
  EXPECT_EQ(lines[72], "");
  EXPECT_EQ(lines[73],
            "All commands use the local service when present and otherwise run directly.");
  EXPECT_EQ(lines[74], "Snapshot-bound acts require the service that created the target cache.");
  for (std::size_t i = 3; i < 72; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].rfind("  orvanel ", 0), 0u);
  }
}

// A verb stands in a synopsis line right after "orvanel " or after " | ", followed by a
// blank or the end of the line.
TEST(UsageText, NamesEveryVerb) {
  const std::vector<std::string> lines = linesOf(usageText());
  auto named = [&](std::string_view verb) {
    for (const std::string& line : lines) {
      for (const std::string prefix : {"  orvanel ", " | "}) {
        const std::string head = prefix + std::string(verb);
        // Goes on after a hit that fails the check below, because a verb may begin a longer one:
        // "chat" also matches in "  orvanel chat-export", where the next character is '-'.
        for (std::size_t at = line.find(head); at != std::string::npos;
             at = line.find(head, at + 1)) {
          const std::size_t after = at + head.size();
          if (after == line.size() || line[after] == ' ') return true;
        }
      }
    }
    return false;
  };
  // The braces form one initializer list, so the rule functions must all return the same type.
  for (auto family : {observationVerbRules(), inputVerbRules(), appWindowVerbRules(),
                      reliabilityVerbRules(), browserVerbRules(), chatVerbRules()}) {
    for (const VerbRule& rule : family) {
      EXPECT_TRUE(named(rule.verb)) << rule.verb;
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
