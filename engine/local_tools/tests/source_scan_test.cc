/*
 * Exercises the path from a folder on disk to search hits: opening a root, walking it for files,
 * reading them under limits, splitting them into lines and matching text or markers, then reading
 * a single file by name. A scan budget is passed by reference through walking and reading and
 * gathers entries and bytes as it goes, so a test that checks limits or counts builds a new one
 * for each scan. Helpers build generous budgets and unwrap results, and one slow reference search
 * supplies the expected hits for the fast one. The trees are real temporary folders with links,
 * FIFOs and names that are not UTF-8.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/testing/temp_directory.h"
#include "base/unicode_text.h"
#include "engine/local_tools/bounded_file_read.h"
#include "engine/local_tools/confined_read.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/source_walk.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

// The limits are, in order, entries, bytes, depth and time. Counts add up inside a budget, so each
// call returns a new one; reusing one across scans would carry over what the earlier scan spent.
SourceScanBudget roomyBudget() { return SourceScanBudget(50000, 67108864, 64, 60000, kClock); }

ConfinedRoot openedRoot(const std::string& path) {
  ToolResult<ConfinedRoot> root = ConfinedRoot::open(path);
  EXPECT_TRUE(root.ok()) << (root.ok() ? "" : root.error().message);
  return std::move(root).value();
}

// A failed scan is recorded as a test failure and then turned into an empty list, so the caller's
// comparison still runs instead of reading a value that is not there.
std::vector<std::string> walk(const std::string& root, const ExtensionSet& extensions) {
  SourceScanBudget budget = roomyBudget();
  ToolResult<std::vector<std::string>> found = files(openedRoot(root), extensions, budget);
  EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error().code);
  return found.ok() ? found.value() : std::vector<std::string>{};
}

TEST(SourceWalk, ListsMatchingRegularFilesSortedByPath) {
  test_support::TempDirectory tree;
  tree.write("b.PY", "");
  tree.write("a.md", "");
  tree.write("c", "");
  tree.write("z/y.Md", "");
  tree.write("notes.txt", "");
  tree.write("trailing.", "");
  // Extensions are compared without regard to case, while the paths keep the case they have on
  // disk. A name with no dot or with nothing after its dot matches neither extension.
  EXPECT_EQ(walk(tree.path(), {"py", "md"}),
            (std::vector<std::string>{tree.path("a.md"), tree.path("b.PY"), tree.path("z/y.Md")}));
}

TEST(SourceWalk, SkipsHiddenEntriesLinksAndDependencyFolders) {
  test_support::TempDirectory tree;
  tree.write("keep.py", "");
  tree.write(".hidden/x.py", "");
  tree.write(".dot.py", "");
  tree.write(".git/y.py", "");
  tree.write(".build/z.py", "");
  tree.write("node_modules/m/x.py", "");
  tree.write("sub/node_modules/x.py", "");
  tree.link("keep.py", "link.py");
  tree.link(tree.path("sub"), "linked-folder");
  EXPECT_EQ(walk(tree.path(), {"py"}), (std::vector<std::string>{tree.path("keep.py")}));
}

// Hidden entries cost nothing, while a dependency folder costs one entry however much it holds. A
// large node_modules therefore cannot use up the entry limit.
TEST(SourceWalk, CountsSkippedFoldersButNotWhatIsInsideThem) {
  test_support::TempDirectory tree;
  tree.write("node_modules/a/b/c/d.py", "");
  tree.write(".hidden/x.py", "");
  tree.write("a.py", "");
  SourceScanBudget budget = roomyBudget();
  ASSERT_TRUE(files(openedRoot(tree.path()), {"py"}, budget).ok());
  EXPECT_EQ(budget.visitedEntries(), 2);  // node_modules and a.py
}

TEST(SourceWalk, NamesThatAreNotUtf8AreCountedButNeitherListedNorEntered) {
  test_support::TempDirectory tree;
  tree.write("bad\xff.py", "");
  tree.write("bad\xfe/inner.py", "");
  tree.write("good.py", "");
  SourceScanBudget budget = roomyBudget();
  ToolResult<std::vector<std::string>> found = files(openedRoot(tree.path()), {"py"}, budget);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), (std::vector<std::string>{tree.path("good.py")}));
  // The two undecodable names and good.py make three. inner.py is not among them, because its
  // folder is not entered.
  EXPECT_EQ(budget.visitedEntries(), 3);
}


// Entries directly under the root are level 1, so 63 nested folders put the file at level 64 and
// 64 folders put it at level 65. Passing the limit fails the whole scan; it does not just leave
// out the deep file.
TEST(SourceWalk, DepthLimitAdmitsLevel64AndRefusesLevel65) {
  struct Case {
    int folders;
    bool ok;
  };
  for (const Case c : {Case{63, true}, Case{64, false}}) {
    SCOPED_TRACE(c.folders);
    test_support::TempDirectory tree;
    std::string relative;
    for (int level = 0; level < c.folders; ++level) relative += "d/";
    tree.write(relative + "deep.py", "");
    SourceScanBudget budget = roomyBudget();
    const ToolResult<std::vector<std::string>> found = files(openedRoot(tree.path()), {"py"}, budget);
    ASSERT_EQ(found.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(found.value().size(), 1u);
    } else {
      EXPECT_EQ(found.error().code, "source_scan_depth_limit");
      EXPECT_EQ(found.error().message, "source scan exceeded its depth limit");
    }
  }
}

TEST(SourceWalk, EntryLimitCountsFoldersAndFiles) {
  test_support::TempDirectory tree;
  for (int i = 0; i < 9; ++i) tree.write("f/" + std::to_string(i) + ".py", "");
  // The folder "f" and its nine files use exactly ten entries, so the limit itself is still
  // allowed.
  SourceScanBudget exact(10, 1000, 64, 60000, kClock);
  EXPECT_TRUE(files(openedRoot(tree.path()), {"py"}, exact).ok());
  // This is the eleventh entry. Its extension is not asked for, which shows that entries are
  // counted before they are filtered by extension.
  tree.write("one-more.txt", "");
  SourceScanBudget over(10, 1000, 64, 60000, kClock);
  const ToolResult<std::vector<std::string>> found = files(openedRoot(tree.path()), {"py"}, over);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().code, "source_scan_entry_limit");
}

TEST(SourceWalk, AnExpiredDeadlineFailsAtTheFirstEntry) {
  test_support::TempDirectory tree;
  tree.write("a.py", "");
  SimulatedClock clock;
  SourceScanBudget budget(100, 1000, 64, 0, clock);
  // The clock moves only after the budget exists, so one nanosecond has passed against an
  // allowance of 0. The tree holds a single file, so the deadline has to be checked at the very
  // first entry for the scan to fail.
  clock.advance(std::chrono::nanoseconds(1));
  const ToolResult<std::vector<std::string>> found = files(openedRoot(tree.path()), {"py"}, budget);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().code, "source_scan_timeout");
  EXPECT_EQ(found.error().message, "source scan exceeded its execution deadline");
}

TEST(BoundedText, SkipsWhatItCannotUseAndCountsWhatItRead) {
  test_support::TempDirectory tree;
  tree.write("ok.md", "fine\n");
  tree.write("big.md", std::string(2000001, 'a'));
  tree.write("edge.md", std::string(2000000, 'a'));
  tree.write("latin1.md", "caf\xe9\n");
  tree.link("ok.md", "link.md");
  // With no writer, a plain blocking open of a FIFO for reading would wait forever, so the reader
  // has to get past this entry without blocking.
  ASSERT_EQ(::mkfifo(tree.path("fifo.md").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool read;
    std::int64_t counted;
  };
  // The limit is inclusive: 2000000 bytes are read and 2000001 are not. Files refused before
  // reading add nothing to the budget, but latin1.md was read before it proved not to be UTF-8, so
  // its 5 bytes count although no text comes back.
  const Case cases[] = {{"ok.md", true, 5},      {"big.md", false, 0},  {"edge.md", true, 2000000},
                        {"latin1.md", false, 5}, {"link.md", false, 0}, {"fifo.md", false, 0},
                        {"missing.md", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceScanBudget budget = roomyBudget();
    const ToolResult<std::optional<std::string>> text =
        boundedText(openedRoot(tree.path()), tree.path(c.name), budget, kScanFileByteLimit);
    // A file that cannot be used is still a successful result with no text in it. An error is kept
    // for what must end the whole scan, such as a spent budget.
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().has_value(), c.read);
    EXPECT_EQ(budget.consumedBytes(), c.counted);
  }
}

TEST(BoundedText, TheAggregateByteLimitFailsTheScan) {
  test_support::TempDirectory tree;
  tree.write("a.txt", std::string(1900000, 'a'));
  tree.write("b.txt", std::string(1900000, 'b'));
  tree.write("huge.txt", std::string(3 * 1024 * 1024, 'c'));  // excluded by its size alone
  SourceScanBudget budget(50000, 3000000, 64, 60000, kClock);
  // The query occurs in no file, so the hit limit cannot end the scan early. The first two files
  // need 3800000 bytes against the 3000000 allowed, and the second one breaks the limit.
  const ToolResult<Json> hits = textSearch("zzz", openedRoot(tree.path()), {"txt"}, 10, budget);
  ASSERT_FALSE(hits.ok());
  EXPECT_EQ(hits.error().code, "source_scan_byte_limit");
}

TEST(BoundedFileData, ReportsEachFailure) {
  test_support::TempDirectory tree;
  tree.write("ok.txt", "12345");
  tree.link("ok.txt", "link.txt");
  tree.folder("dir");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::int64_t limit;
    std::string code;
    std::string message;
  };
  // The link is refused although its target lies in the same folder, and it gives the same message
  // as a missing file. The folder and the FIFO are told apart from these by their type.
  const Case cases[] = {
      {"missing.txt", 10, "file_unavailable", "file could not be opened without following links"},
      {"link.txt", 10, "file_unavailable", "file could not be opened without following links"},
      {"dir", 10, "file_unavailable", "path is not a regular file"},
      {"fifo", 10, "file_unavailable", "path is not a regular file"},
      {"ok.txt", 4, "file_too_large", "file exceeds --max-bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult<std::string> data = boundedFileData(openedRoot(tree.path()), tree.path(c.name), c.limit);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().code, c.code);
    EXPECT_EQ(data.error().message, c.message);
  }
  // Five bytes under a limit of 5 are accepted, while the table above refuses the same file at 4.
  const ToolResult<std::string> data = boundedFileData(openedRoot(tree.path()), tree.path("ok.txt"), 5);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data.value(), "12345");
}

TEST(LineCursor, SplitsAtLineFeedsKeepingEmptyLinesAndDroppingTheCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Text with n line feeds gives n + 1 lines, so empty text gives one empty line and "a\n" gives
  // two. Only the one carriage return directly before a line feed is dropped: "x\r\r\ny" keeps the
  // first of its two, and one at the end of the text stays.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},
      {"x\r\r\ny", {"x\r", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    LineCursor cursor(c.text);
    std::vector<std::string> lines;
    std::string_view line;
    while (cursor.next(line)) {
      lines.emplace_back(line);
      // Line numbers start at 1 and belong to the line that next() has just delivered.
      EXPECT_EQ(cursor.number(), static_cast<std::int64_t>(lines.size()));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// Searches the tree with a budget of its own on each call, so a test can search repeatedly without
// earlier queries using up the limits.
Json hitsOf(const test_support::TempDirectory& tree, std::string_view query, std::int64_t limit,
            const ExtensionSet& extensions = {"txt", "md"}) {
  SourceScanBudget budget = roomyBudget();
  ToolResult<Json> hits = textSearch(query, openedRoot(tree.path()), extensions, limit, budget);
  EXPECT_TRUE(hits.ok());
  return hits.ok() ? hits.value() : Json::array();
}

TEST(TextSearch, MatchesIgnoringCaseInPathAndLineOrder) {
  test_support::TempDirectory tree;
  tree.write("b.txt", "FIXME one\nnothing\nFixme two\n");
  tree.write("a.txt", "fixme zero\r\n");
  const Json hits = hitsOf(tree, "fixme", 10);
  // b.txt was written first, yet a.txt comes first: hits follow the sorted paths, then the line
  // numbers. The quoted text keeps its original case and has no carriage return.
  EXPECT_EQ(hits, (Json{Json{{"path", tree.path("a.txt")}, {"line", 1}, {"text", "fixme zero"}},
                        Json{{"path", tree.path("b.txt")}, {"line", 1}, {"text", "FIXME one"}},
                        Json{{"path", tree.path("b.txt")}, {"line", 3}, {"text", "Fixme two"}}}));
  EXPECT_EQ(hitsOf(tree, "fixme", 2).size(), 2u);
  // A limit of 0 means no hits, not an unlimited search.
  EXPECT_EQ(hitsOf(tree, "fixme", 0).size(), 0u);
}

TEST(TextSearch, HandlesLineEndsUnicodeAndOddQueries) {
  test_support::TempDirectory tree;
  tree.write("crlf.txt", "one\r\ntwo\r\nthe needle\r\nfour");
  // The literal is split after \xaa because "e" is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  tree.write("unicode.txt",
             "ÄRGER im Büro\nplain\n\xe2\x84\xaa"
             "elvin\n");
  tree.write("cr.txt", "end\r\nnext");
  struct Case {
    std::string query;
    std::vector<std::pair<std::string, int>> hits;
  };
  const Case cases[] = {
      {"NEEDLE", {{"crlf.txt", 3}}},
      {"ärger", {{"unicode.txt", 1}}},
      {"BÜRO", {{"unicode.txt", 1}}},
      {"kelvin", {{"unicode.txt", 3}}},  // the Kelvin sign lowers to "k"
      {"end\r", {}},                     // the carriage return is not part of the line
      {"e\nn", {}},                      // no line holds a line feed
      {"",
       {{"cr.txt", 1},
        {"cr.txt", 2},
        {"crlf.txt", 1},
        {"crlf.txt", 2},
        {"crlf.txt", 3},
        {"crlf.txt", 4},
        {"unicode.txt", 1},
        {"unicode.txt", 2},
        {"unicode.txt", 3},
        {"unicode.txt", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.query));
    std::vector<std::pair<std::string, int>> found;
    for (const Json& hit : hitsOf(tree, c.query, 100)) {
      found.emplace_back(std::string(lastPathComponent(hit["path"].get<std::string>())),
                         hit["line"].get<int>());
    }
    EXPECT_EQ(found, c.hits);
  }
  EXPECT_EQ(hitsOf(tree, "needle", 1)[0]["text"], "the needle");
}

// The lines a search must report, by the meaning of a search and nothing faster: each
// line, lowered through Unicode case mapping, holds the lowered query.
std::vector<std::pair<std::string, int>> linesHolding(const std::vector<std::pair<std::string, std::string>>& files,
                                                      std::string_view query) {
  std::vector<std::pair<std::string, int>> lines;
  const std::string lowered = lowercased(query);
  // Hits come out in the order of this list, so the caller must give the files sorted by name for
  // the result to equal that of a search, which walks them by path.
  for (const auto& [name, text] : files) {
    LineCursor cursor(text);
    std::string_view line;
    while (cursor.next(line)) {
      if (lowercased(line).find(lowered) != std::string::npos) {
        lines.emplace_back(name, static_cast<int>(cursor.number()));
      }
    }
  }
  return lines;
}

TEST(TextSearch, FindsWhatLineWiseLoweringFindsWhereverTheMatchFalls) {
  // Case variants of the needle at every offset around the scan's 16-byte steps, near
  // misses, lines outside ASCII before, in and after a match, carriage returns, a Kelvin
  // sign that only lowering turns into "k", and matches at the very start and end.
  const char* const variants[] = {"QuasarNeedle", "QUASARNEEDLE", "quasarneedle",
                                  "qUaSaRnEeDlE", "quasarneedl",  "\xe2\x84\xaa" "elvin"};
  std::vector<std::pair<std::string, std::string>> files;
  std::string mixed;
  // The remainders mix the features independently. For pad 6 the line is six "e", then é,
  // "QuasarNeedle", "Ärger" and six "N", so the needle starts at byte 8 of its line, after a
  // two-byte character.
  for (int pad = 0; pad < 48; ++pad) {
    std::string line = std::string(static_cast<std::size_t>(pad), pad % 3 == 0 ? 'e' : 'x');
    if (pad % 5 == 1) line += "\xc3\xa9";  // é before the needle
    line += variants[pad % 6];
    if (pad % 4 == 2) line += "\xc3\x84rger";  // outside ASCII after the needle
    line += std::string(static_cast<std::size_t>(pad % 7), 'N');
    mixed += line + (pad % 7 == 3 ? "\r\n" : "\n");
    if (pad % 9 == 4) mixed += "plain line without it\n\n";
  }
  files.emplace_back("a.txt", mixed);
  files.emplace_back("b.txt", "QUASARneedle at the start, the end without a line feed: quasarNEEDLE");
  files.emplace_back("c.txt", std::string(31, 'z') + "needle\r\n" + std::string(15, 'z') + "NEEDLE\r");
  files.emplace_back("d.txt", std::string(40, '-') + "\xc3\x84RGER\n" + std::string(17, '-') + "e\n");
  test_support::TempDirectory tree;
  for (const auto& [name, text] : files) tree.write(name, text);
  // Queries are lowered as well, so a lone Kelvin sign, three bytes long, searches for the single
  // byte "k". The queries that contain a line feed can match no line.
  for (std::string_view query :
       {"QuasarNeedle", "quasarneedle", "q", "E", "ee", "needle\r", "needle\r\n", "kelvin",
        "\xc3\xa4rger", "\xc3\x84RGER", "-e", "zz", "nn\n", "\xe2\x84\xaa"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(query)));
    std::vector<std::pair<std::string, int>> found;
    // The limit is far above the number of lines in the tree, so a difference cannot come from
    // cut-off results.
    for (const Json& hit : hitsOf(tree, query, 10000)) {
      found.emplace_back(std::string(lastPathComponent(hit["path"].get<std::string>())),
                         hit["line"].get<int>());
    }
    EXPECT_EQ(found, linesHolding(files, query));
  }
}

TEST(TextSearch, QuotesTheFirst500Characters) {
  test_support::TempDirectory tree;
  std::string decomposed;
  for (int i = 0; i < 600; ++i) decomposed += "e\xcc\x81";  // e + combining acute
  // Both needles lie beyond the quoted part, so a line is searched in full and only the quote is
  // shortened. The second line shows that the cut counts what a reader sees as characters, not
  // bytes or code points.
  tree.write("long.txt", std::string(700, 'x') + " needle\n" + decomposed + " needle\n");
  const Json hits = hitsOf(tree, "needle", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]["text"], std::string(500, 'x'));
  EXPECT_EQ(hits[1]["text"], decomposed.substr(0, 1500));  // 500 clusters of 3 bytes
}

TEST(MarkerSearch, KeepsMarkersOnCommentLinesInMarkerOrder) {
  test_support::TempDirectory tree;
  tree.write("a.py", "# TODO: fix this\nTODO in prose only\ny = 2  # fixme soon\n// hack\n");
  tree.write("b.js", "/* XXX */ x = 1; // TODO later\n");
  SourceScanBudget budget = roomyBudget();
  const ToolResult<Json> markers = markerSearch(openedRoot(tree.path()), 200, sourceExtensions(), budget);
  ASSERT_TRUE(markers.ok());
  std::vector<std::tuple<std::string, int, std::string>> found;
  for (const Json& hit : markers.value()) {
    found.emplace_back(std::string(lastPathComponent(hit["path"].get<std::string>())),
                       hit["line"].get<int>(), hit["marker"].get<std::string>());
  }
  using Row = std::tuple<std::string, int, std::string>;
  EXPECT_EQ(found, (std::vector<Row>{Row{"a.py", 1, "TODO"}, Row{"b.js", 1, "TODO"},
                                     Row{"a.py", 3, "FIXME"}, Row{"a.py", 4, "HACK"},
                                     Row{"b.js", 1, "XXX"}}));
}

TEST(ReadFile, StaysInsideTheRootAfterResolvingLinks) {
  test_support::TempDirectory tree;
  const std::string root = tree.folder("root");
  tree.write("root/doc.md", "caf\xe9!");
  tree.write("secret.md", "secret");
  tree.link(tree.path("secret.md"), "root/escape.md");
  tree.link(tree.path("root"), "alias");
  // A chain of 41 folder links, one more than resolution follows, that ends outside.
  tree.write("outer/secret.md", "secret");
  // Each link names the next, l0 to l1 and so on, and l40 leads out of the root. Resolution gives
  // up before reaching that end, so the read must fail when the file is opened, since opening
  // follows no links.
  for (int i = 0; i < 41; ++i) {
    tree.link(i == 40 ? "../outer" : "l" + std::to_string(i + 1), "root/l" + std::to_string(i));
  }
  struct Case {
    std::string path;
    std::string code;
    std::string message;
  };
  // "root/sub" does not exist yet, so the ".." after it has to be resolved without the folder
  // being there. The "." case and the missing file lie inside the root and therefore fail on
  // opening or type, not on their place.
  const Case cases[] = {
      {"l0/secret.md", "file_unavailable", "file could not be opened without following links"},
      {"../secret.md", "path_outside_root", "path resolves outside the allowed root"},
      {"sub/../../secret.md", "path_outside_root", "path resolves outside the allowed root"},
      {"escape.md", "path_outside_root", "path resolves outside the allowed root"},
      {tree.path("secret.md"), "path_outside_root", "path resolves outside the allowed root"},
      {".", "file_unavailable", "path is not a regular file"},
      {"missing/deeper.md", "file_unavailable", "file could not be opened without following links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The root is absolute here, so the last argument, the folder that relative roots start from,
    // has no effect.
    const ToolResult<Json> read = readFile(c.path, root, "docs", 1000, "/");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, c.code);
    EXPECT_EQ(read.error().message, c.message);
  }
  // Links that stay inside the root are followed, the answer names the file they reach.
  tree.write("root/sub/inner.md", "inner");
  tree.link("sub", "root/inlink");
  tree.link(tree.path("root/sub/inner.md"), "root/absolute.md");
  for (const char* linked : {"inlink/inner.md", "absolute.md"}) {
    SCOPED_TRACE(linked);
    const ToolResult<Json> read = readFile(linked, root, "docs", 1000, "/");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value()["path"], tree.path("root/sub/inner.md"));
    EXPECT_EQ(read.value()["content"], "inner");
  }
  // A root named through a link is resolved before the comparison.
  const ToolResult<Json> read = readFile("./sub/../doc.md", "alias", "docs", 1000, tree.path());
  ASSERT_TRUE(read.ok()) << read.error().code;
  EXPECT_EQ(read.value()["path"], tree.path("root/doc.md"));
  // The count is that of the file on disk. The content is longer, 7 bytes, because the one invalid
  // byte becomes the three-byte replacement character; a scan would have skipped this file
  // instead.
  EXPECT_EQ(read.value()["bytes"], 5);
  EXPECT_EQ(read.value()["content"], "caf\xef\xbf\xbd!");
  EXPECT_EQ(read.value()["operation"], "read");
  EXPECT_EQ(read.value()["component"], "docs");
  EXPECT_EQ(read.value()["ok"], true);
}

}  // namespace
}  // namespace orvanel::engine
