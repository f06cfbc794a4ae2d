/*
 * Checks decodeExportText, splitLines and withoutFinalLineBreak against tables of byte strings and
 * expected results. Each test walks its own table and shares no state with the others, and the
 * trace set for each row tells which one failed. Text beyond ASCII is spelled in byte escapes, so
 * the expectations do not depend on the encoding of the source.
 */
#include "engine/chat/chat_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::engine {
namespace {

TEST(ChatText, DecodesUtf8ThenUtf16WithoutTheByteOrderMark) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> text;
  };
  using namespace std::string_literals;
  // Rows with zero bytes need the s suffix, since a plain literal would end at the first zero. In
  // the pair row, 3D D8 00 DE are the units D83D and DE00: 0x10000 + 0x3D * 0x400 + 0x200 =
  // U+1F600.
  const std::vector<Case> cases = {
      {"plain UTF-8", "h\xC3\xA9", "h\xC3\xA9"},
      {"UTF-8 mark", "\xEF\xBB\xBF[a", "[a"},
      {"UTF-8 mark only once", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"UTF-16LE mark", "\xFF\xFE" "a\0\xE9\0"s, "a\xC3\xA9"},
      {"UTF-16BE mark", "\xFE\xFF" "\0a\0\xE9"s, "a\xC3\xA9"},
      {"UTF-16LE without a mark", "\xE9\0\xE9\0"s, "\xC3\xA9\xC3\xA9"},
      {"UTF-16 pair", "\xFF\xFE" "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"odd length", "\xFF\xFE\x00"s, std::nullopt},
      {"mark only", "\xFF\xFE", ""},
      {"lone high surrogate", "\xFF\xFE" "\x3D\xD8" "a\0"s, std::nullopt},
      {"lone low surrogate", "\xFF\xFE" "\x00\xDE"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeExportText(c.bytes), c.text);
  }
}

TEST(ChatText, CutsLinesAtEveryBreak) {
  struct Case {
    std::string text;
    bool keepEmpty;
    std::vector<std::string> lines;
  };
  // A carriage return and its line feed are one break, so "a\n\n\r\n" has three breaks and four
  // pieces. The last row, U+202F, differs from the line separator only in its last byte and must
  // not cut.
  const std::vector<Case> cases = {
      {"a\nb\n", true, {"a", "b", ""}},
      {"a\r\nb", true, {"a", "b"}},
      {"a\rb\vc\fd", true, {"a", "b", "c", "d"}},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", true, {"a", "b", "c", "d"}},
      {"a\n\n\r\n", true, {"a", "", "", ""}},
      {"a\n\n\r\n", false, {"a"}},
      {"", true, {""}},
      {"", false, {}},
      {"\xE2\x80\xAF", true, {"\xE2\x80\xAF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string_view> lines = splitLines(c.text, c.keepEmpty);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
  }
}

// The file's own end is no part of its last line; a blank line before it is.
TEST(ChatText, DropsOnlyTheLineBreakThatEndsTheText) {
  // At most one break goes: "a\n\r\n" loses its final pair and keeps the first line feed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\n", "a"},           {"a\r\n", "a"},          {"a\r", "a"},
      {"a\xE2\x80\xA8", "a"}, {"a\xC2\x85", "a"},      {"a\n\n", "a\n"},
      {"a\n\r\n", "a\n"},     {"a", "a"},                {"", ""},
      {"\n", ""},             {"a\xC3\xA9", "a\xC3\xA9"},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(withoutFinalLineBreak(text), kept);
  }
}

}  // namespace
}  // namespace orvanel::engine
