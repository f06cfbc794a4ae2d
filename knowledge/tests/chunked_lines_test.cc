/*
 * Feeds text to ChunkedLines in pieces and records the lines that reach the callback, without
 * their line feeds. One object takes a stream's chunks in order, since it carries an unfinished
 * line from one feed to the next. An error from the callback ends that feed and is returned from
 * it.
 */
#include "knowledge/sync/chunked_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::knowledge {
namespace {

TEST(ChunkedLines, GivesEveryLineWholeWhereverTheChunksAreCut) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    bool complete;
  };
  // In the last case the tail "b" has no line feed, so it is held back and complete() is false.
  const Case cases[] = {
      {"one chunk", {"a\nbb\n"}, {"a", "bb"}, true},
      {"a cut inside a line", {"a\nb", "b\n"}, {"a", "bb"}, true},
      {"a line over three chunks", {"x", "yy", "z\nw\n"}, {"xyyz", "w"}, true},
      {"a cut right after a line feed", {"a\n", "b\n"}, {"a", "b"}, true},
      {"a chunk that is only a line feed", {"a", "\n", "b\n"}, {"a", "b"}, true},
      {"empty lines are lines", {"\n\na\n"}, {"", "", "a"}, true},
      {"a stream that ends inside a line", {"a\nb"}, {"a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkedLines lines;
    std::vector<std::string> seen;
    for (const std::string& chunk : c.chunks) {
      ASSERT_TRUE(lines.feed(chunk, [&](std::string_view line) -> KnowledgeStatus {
                    // Copies the view, as seen is read after feed has returned.
                    seen.emplace_back(line);
                    return {};
                  }).ok());
    }
    EXPECT_EQ(seen, c.lines);
    EXPECT_EQ(lines.complete(), c.complete);
  }
}

TEST(ChunkedLines, StopsAtTheFirstLineRefused) {
  ChunkedLines lines;
  std::vector<std::string> seen;
  auto refuseB = [&](std::string_view line) -> KnowledgeStatus {
    // Recording comes before the refusal, so "b" is seen while "c", from the same chunk, never
    // arrives.
    seen.emplace_back(line);
    if (line == "b") return KnowledgeError{"invalid", "refused"};
    return {};
  };
  ASSERT_TRUE(lines.feed("a\n", refuseB).ok());
  const KnowledgeStatus refused = lines.feed("b\nc\n", refuseB);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "refused");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace orvanel::knowledge
