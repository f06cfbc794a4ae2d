/*
 * Compares asciiLowercased with a table of expected results, including empty text and text holding
 * a NUL.
 */
#include "base/ascii_case.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(AsciiCase, LowersOnlyTheAsciiCapitals) {
  struct Case {
    std::string_view text;
    std::string_view lowered;
  };
  // In ASCII, @ [ ` { directly border the letter ranges, so a bound off by one would show.
  const Case cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"HTTPS://Example.ORG", "https://example.org"},
      {"az09-_@[`{", "az09-_@[`{"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // "Été": the É stays
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(asciiLowercased(c.text), c.lowered);
  }
}

}  // namespace
}  // namespace orvanel
