#include "engine/service/request_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace orvanel::engine {
namespace {

// The line as a non-blocking reader puts it together: each piece is one read, taken only
// while the line asks for more, and the stream ends after the last piece.
SocketResult<std::string> assemble(const std::vector<std::string>& pieces, std::size_t limit,
                                   std::size_t buffer) {
  RequestLine line(limit);
  for (const std::string& piece : pieces) {
    std::size_t at = 0;
    while (at < piece.size()) {
      const std::size_t want = line.wanted(buffer);
      if (want == 0) return line.finish();
      const std::string_view read = std::string_view(piece).substr(at, want);
      at += read.size();
      if (line.add(read)) return line.finish();
    }
  }
  return line.finish();
}

TEST(RequestLine, FollowsTheLineRulesHoweverTheBytesCome) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::size_t limit;
    std::optional<std::string> line;
    int error;
  };
  const std::string mebibyte(1048576, 'a');
  const Case cases[] = {
      {"exactly the limit", {mebibyte + "\n"}, 1048576, mebibyte, 0},
      {"exactly the limit without a line feed", {mebibyte}, 1048576, mebibyte, 0},
      {"one byte more", {mebibyte + "a\n"}, 1048576, std::nullopt, EMSGSIZE},
      {"one byte more, never a line feed", {mebibyte + "a" + mebibyte}, 1048576, std::nullopt,
       EMSGSIZE},
      {"rest after the line feed dropped", {"one\ntwo\n"}, 100, "one", 0},
      {"line feed in a later read", {"o", "n", "e\ntwo"}, 100, "one", 0},
      {"empty line", {"\nrest"}, 100, std::nullopt, ENODATA},
      {"nothing at all", {}, 100, std::nullopt, ENODATA},
      {"limit of one", {"x"}, 1, "x", 0},
      {"limit of one, two bytes", {"xy"}, 1, std::nullopt, EMSGSIZE},
  };
  for (const std::size_t buffer : {std::size_t{1}, std::size_t{4096}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(buffer));
      SocketResult<std::string> line = assemble(c.pieces, c.limit, buffer);
      if (c.line) {
        ASSERT_TRUE(line.ok()) << line.error().description;
        EXPECT_EQ(line.value(), *c.line);
      } else {
        ASSERT_FALSE(line.ok());
        EXPECT_TRUE(line.error().isPosix(c.error)) << line.error().description;
      }
    }
  }
}

TEST(RequestLine, NeverAsksForMoreThanOneBytePastTheLimit) {
  RequestLine line(10);
  EXPECT_EQ(line.wanted(4096), 11u);
  EXPECT_FALSE(line.add("abcdefgh"));
  EXPECT_EQ(line.wanted(4096), 3u);
  EXPECT_EQ(line.wanted(2), 2u);
  EXPECT_TRUE(line.add("ijk"));
  EXPECT_EQ(line.wanted(4096), 0u);
}

}  // namespace
}  // namespace orvanel::engine
