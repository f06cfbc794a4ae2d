/*
 * Tests the docs commands on a folder of small files written for each test. The fixture runs a
 * command with that folder as its working directory, and a helper reduces link answers to pairs of
 * file and destination, so that whole lists can be compared. The tests cover links followed from a
 * file, to a file and by query, then reading, listing and counting, and last the errors.
 */
#include "engine/local_tools/docs_namespace.h"

#include <gtest/gtest.h>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

class DocsNamespace : public ::testing::Test {
 protected:
  ToolResult<Json> docsIn(const Words& arguments) {
    LocalToolsContext context(kClock);
    // Relative paths in the arguments are resolved against this folder, so the tests can name
    // files as "guide.md".
    context.workingDirectory = tree_.path();
    return docs(arguments, context);
  }

  std::vector<std::pair<std::string, std::string>> links(const Words& arguments) {
    const ToolResult<Json> answer = docsIn(arguments);
    EXPECT_TRUE(answer.ok());
    std::vector<std::pair<std::string, std::string>> found;
    // A failed EXPECT does not end the function, and a failed answer has no links to read, so the
    // helper returns here.
    if (!answer.ok()) return found;
    for (const Json& link : answer.value()["links"]) {
      // The answer gives absolute paths. Cutting the folder's length and one more character, the
      // slash, leaves "guide.md" or "sub/deep.txt".
      found.emplace_back(link["source"].get<std::string>().substr(tree_.path().size() + 1),
                         link["destination"].get<std::string>());
    }
    return found;
  }

  test_support::TempDirectory tree_;
};

TEST_F(DocsNamespace, FollowsLinksInThreeDirections) {
  tree_.write("guide.md", "See [setup](setup.md#install).\nRelease notes: [n](notes.md)\n");
  tree_.write("other.md", "[up](../SETUP.md) and [guide](guide.md)\n");
  tree_.write("sub/deep.txt", "release [x](docs/Setup.md \"t\") ![i](setup.md.png)\n");
  using Links = std::vector<std::pair<std::string, std::string>>;
  // The file is found although the case differs. Links come in the order of the text, and
  // "#install" is cut from the first destination.
  EXPECT_EQ(links({"deps", "GUIDE.MD"}),
            (Links{{"guide.md", "setup.md"}, {"guide.md", "notes.md"}}));
  EXPECT_EQ(links({"deps", "sub/deep.txt"}),
            (Links{{"sub/deep.txt", "docs/Setup.md \"t\""}, {"sub/deep.txt", "setup.md.png"}}));
  // Incoming links are matched as text, ignoring case: a destination counts when it contains the
  // query. That is why "../SETUP.md", the one with a title and even "setup.md.png" are found,
  // whether or not such files exist.
  EXPECT_EQ(links({"rdeps", "setup.md"}), (Links{{"guide.md", "setup.md"},
                                                 {"other.md", "../SETUP.md"},
                                                 {"sub/deep.txt", "docs/Setup.md \"t\""},
                                                 {"sub/deep.txt", "setup.md.png"}}));
  // Here the query also matches the line around a link. "Release notes" brings in the second line
  // of guide.md but not its first, and the matching line of deep.txt yields both of its links.
  EXPECT_EQ(links({"bridge", "release"}), (Links{{"guide.md", "notes.md"},
                                                 {"sub/deep.txt", "docs/Setup.md \"t\""},
                                                 {"sub/deep.txt", "setup.md.png"}}));
  EXPECT_EQ(links({"rdeps", "setup.md", "--limit", "1"}).size(), 1u);
  const ToolResult<Json> answer = docsIn({"deps", "guide.md"});
  ASSERT_TRUE(answer.ok());
  // Line numbers start at 1, and the destination is given without its fragment.
  EXPECT_EQ(answer.value()["links"][0],
            (Json{{"source", tree_.path("guide.md")}, {"destination", "setup.md"}, {"line", 1}}));
  EXPECT_EQ(answer.value()["analysis_kind"], "direct_outgoing_markdown_links");
  EXPECT_EQ(answer.value()["semantic_resolution"], false);
}

TEST_F(DocsNamespace, ReadTreeAndStats) {
  // The names are written out of order, and x.py has an extension that is not among the documents,
  // so 5 of the 6 files count.
  for (const char* name : {"e.md", "d.rst", "c.txt", "b.markdown", "a.md", "x.py"}) {
    tree_.write(name, "text");
  }
  // The limit is applied after sorting: e.md is written first, yet a.md and b.markdown are
  // returned, and count gives the returned number.
  const ToolResult<Json> tree = docsIn({"tree", "--limit", "2"});
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree.value()["paths"], (Json{tree_.path("a.md"), tree_.path("b.markdown")}));
  EXPECT_EQ(tree.value()["count"], 2);
  // index is answered as stats, and peek further down as read; the operation field names the
  // command that was carried out.
  const ToolResult<Json> stats = docsIn({"index"});
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats.value()["operation"], "stats");
  EXPECT_EQ(stats.value()["files"], 5);
  EXPECT_FALSE(stats.value().contains("indexed"));
  const ToolResult<Json> peek = docsIn({"peek", "a.md"});
  ASSERT_TRUE(peek.ok());
  EXPECT_EQ(peek.value()["operation"], "read");
  EXPECT_EQ(peek.value()["content"], "text");
  EXPECT_FALSE(peek.value().contains("root"));
}

TEST_F(DocsNamespace, ReportsEachError) {
  // 2 MiB is more than read accepts when no --max-bytes is given, so the case below needs no
  // option to be refused.
  tree_.write("big.md", std::string(2 * 1024 * 1024, 'x'));
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  // In the last case x.md does not exist, but the error is about the option: options are checked
  // before the file is opened.
  const Case cases[] = {
      {{},
       "missing_command",
       "Commands: search QUERY, read PATH, tree, deps PATH, rdeps PATH, bridge QUERY, stats"},
      {{"peek"}, "missing_path", "docs read requires a path"},
      {{"search"}, "missing_query", "docs search requires a query"},
      {{"bridge"}, "missing_query", "docs bridge requires a path or query"},
      {{"link"},
       "source_owned_command_unimplemented",
       "Orvanel docs does not yet implement 'link'"},
      {{"read", "../x.md"}, "path_outside_root", "path resolves outside the allowed root"},
      {{"read", "big.md"}, "file_too_large", "file exceeds --max-bytes"},
      {{"read", "x.md", "--max-bytes", "0"},
       "invalid_integer_option",
       "--max-bytes must be between 1 and 25000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Json> answer = docsIn(c.arguments);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

}  // namespace
}  // namespace orvanel::engine
