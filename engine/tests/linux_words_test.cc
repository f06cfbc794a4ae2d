// The words users read name the Linux facilities that do the work (XTest, the X server, GIO,
// AT-SPI, the Secret Service keyring), never the names of another platform's interfaces:
// the help texts, the usage and every string literal of the product's sources.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/front/help_texts.h"
#include "engine/front/usage_text.h"
#include "engine/local_tools/local_tool.h"

namespace orvanel::engine {
namespace {

// Interfaces of another platform that a message or help line could name by mistake.
constexpr std::string_view kForeignWords[] = {
    "Keychain",    "CGEvent",      "CoreGraphics",         "Core Graphics",
    "NSWorkspace", "NSPasteboard", "NSRunningApplication", "AppKit",
    "macOS",       "AXError",      "AXObserver",           "-25204"};

std::string foreignWordIn(std::string_view text) {
  for (std::string_view word : kForeignWords) {
    if (text.find(word) != std::string_view::npos) return std::string(word);
  }
  return {};
}

// The string literals of C or C++ source text, comments and character literals passed
// over, raw strings included; each with the line it starts on.
struct Literal {
  std::size_t line;
  std::string text;
};

std::vector<Literal> stringLiterals(std::string_view source) {
  std::vector<Literal> found;
  std::size_t line = 1;
  auto advance = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < source.size(); ++i) line += source[i] == '\n';
  };
  // The end of a quoted run opened at `open` with `quote`, escapes honoured.
  auto closing = [&](std::size_t open, char quote) {
    std::size_t i = open + 1;
    while (i < source.size() && source[i] != quote) i += source[i] == '\\' ? 2 : 1;
    return std::min(i, source.size());
  };
  std::size_t i = 0;
  while (i < source.size()) {
    std::size_t next = i + 1;
    if (source.substr(i, 2) == "//") {
      next = std::min(source.find('\n', i), source.size());
    } else if (source.substr(i, 2) == "/*") {
      const std::size_t end = source.find("*/", i + 2);
      next = end == std::string_view::npos ? source.size() : end + 2;
    } else if (source.substr(i, 2) == "R\"") {
      const std::size_t open = source.find('(', i);
      const std::string delimiter = ")" + std::string(source.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = std::min(source.find(delimiter, open), source.size());
      found.push_back({line, std::string(source.substr(open + 1, end - open - 1))});
      next = std::min(end + delimiter.size(), source.size());
    } else if (source[i] == '\'' &&
               !(i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) &&
                 i + 1 < source.size() &&
                 std::isxdigit(static_cast<unsigned char>(source[i + 1])))) {
      // A character literal; a quote between two digits separates digits (2'000).
      next = closing(i, '\'') + 1;
    } else if (source[i] == '"') {
      const std::size_t end = closing(i, '"');
      found.push_back({line, std::string(source.substr(i + 1, end - i - 1))});
      next = end + 1;
    }
    advance(i, next);
    i = next;
  }
  return found;
}

TEST(LinuxWords, TheLiteralReaderSeesStringsAndSkipsComments) {
  const std::vector<Literal> literals = stringLiterals(
      "// \"CGEvent in a comment\"\n"
      "char q = '\"'; int n = 2'000; /* \"AppKit\" */ auto a = \"XTest \\\"could\\\" not\";\n"
      "auto b = R\"x(raw \"macOS\")x\";\n");
  ASSERT_EQ(literals.size(), 2u);
  EXPECT_EQ(literals[0].line, 2u);
  EXPECT_EQ(literals[0].text, "XTest \\\"could\\\" not");
  EXPECT_EQ(literals[1].line, 3u);
  EXPECT_EQ(foreignWordIn(literals[1].text), "macOS");
}

TEST(LinuxWords, HelpTextsAndTheUsageNameLinuxFacilities) {
  std::vector<std::pair<std::string, std::string_view>> texts = {
      {"top help", topHelpText()},
      {"computer help", computerHelpText()},
      {"browser help", browserHelpText()},
      {"chat help", chatHelpText()},
      {"usage", usageText()}};
  for (const LocalTool& tool : localTools())
    texts.emplace_back(std::string(tool.name), tool.summary);
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(foreignWordIn(text), "") << text;
  }
}

TEST(LinuxWords, NoStringOfTheProductNamesAnotherPlatformsInterface) {
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(sourceDirectory, nullptr) << "ctest sets ORVANEL_SOURCE_DIR";
  const std::filesystem::path root(sourceDirectory);
  std::size_t scanned = 0;
  for (const char* module : {"engine", "platform", "app", "knowledge", "base", "launcher"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / module)) {
      const std::filesystem::path& path = entry.path();
      const std::string extension = path.extension().string();
      if (!entry.is_regular_file() ||
          (extension != ".cc" && extension != ".h" && extension != ".c"))
        continue;
      // Tests and their aids may name what they guard against.
      const std::string relative = path.lexically_relative(root).string();
      if (relative.find("/tests/") != std::string::npos ||
          relative.find("/testing/") != std::string::npos) {
        continue;
      }
      std::ifstream file(path, std::ios::binary);
      std::ostringstream content;
      content << file.rdbuf();
      ++scanned;
      for (const Literal& literal : stringLiterals(content.str())) {
        const std::string word = foreignWordIn(literal.text);
        EXPECT_EQ(word, "") << relative << ":" << literal.line << ": \"" << literal.text << "\"";
      }
    }
  }
  EXPECT_GT(scanned, 100u);
}

}  // namespace
}  // namespace orvanel::engine
