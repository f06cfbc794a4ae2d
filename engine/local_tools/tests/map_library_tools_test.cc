/*
 * Checks the map, library and tools namespaces by calling them with words and a context and
 * reading the JSON they return. Files are laid out in temporary trees, and contextIn derives HOME
 * from the working folder it is given, so the user's own home stays out of the results. The
 * lookups of the library root and of the lifecycle scripts are tested by adding or removing
 * candidates and watching which one is chosen.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/library_namespace.h"
#include "engine/local_tools/map_namespace.h"
#include "engine/local_tools/tests/standing_clock.h"
#include "engine/local_tools/tools_namespace.h"

namespace orvanel::engine {
namespace {

LocalToolsContext contextIn(const std::string& workingDirectory) {
  LocalToolsContext context(kClock);
  context.workingDirectory = workingDirectory;
  // HOME has to be set before the next line, which works the program folders out from this
  // environment.
  context.environment["HOME"] = workingDirectory + "/home";
  context.folders = resolveProgramFolders(Program::kEngine, context.environment);
  return context;
}

void setModified(const std::string& path, time_t seconds) {
  // Access time comes first, modification time second. With zero nanoseconds, files given the same
  // second tie exactly.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MapNamespace, MarkersCountsAndRoot) {
  test_support::TempDirectory tree;
  // A marker has to stand in a comment, so the prose line is passed over, and its case does not
  // matter. The readme.txt file counts as a document and yields no marker.
  tree.write("a.py", "# TODO: fix this\nTODO in prose only\ny = 2  # fixme soon\n");
  tree.write("readme.txt", "TODO # not source\n");
  const ToolResult<Json> answer = map({"markers", "--root", "."}, contextIn(tree.path()));
  ASSERT_TRUE(answer.ok());
  const Json& document = answer.value();
  EXPECT_EQ(document["marker_count"], 2);
  // Lines are counted from 1, and the marker is given in upper case however it was written.
  EXPECT_EQ(document["markers"][1], (Json{{"path", tree.path("a.py")},
                                          {"line", 3},
                                          {"text", "y = 2  # fixme soon"},
                                          {"marker", "FIXME"}}));
  EXPECT_EQ(document["source_files"], 1);
  EXPECT_EQ(document["document_files"], 1);
  EXPECT_EQ(document["root"], tree.path());
  EXPECT_EQ(document["analysis_kind"], "explicit_source_markers");
}

TEST(MapNamespace, RecentListsNewestFirstAndKeepsPathOrderWithinASecond) {
  test_support::TempDirectory tree;
  // Here b.py is written first but shares its second with a.py, so path order decides between
  // them, and the limit of 2, applied after sorting, drops b.py.
  setModified(tree.write("b.py", ""), 1700000000);
  setModified(tree.write("a.py", ""), 1700000000);
  setModified(tree.write("c.py", ""), 1800000000);
  const ToolResult<Json> answer = map({"timeline", "--limit", "2"}, contextIn(tree.path()));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value()["operation"], "recent");
  EXPECT_EQ(answer.value()["items"],
            (Json{Json{{"path", tree.path("c.py")}, {"modified_at", "2027-01-15T08:00:00Z"}},
                  Json{{"path", tree.path("a.py")}, {"modified_at", "2023-11-14T22:13:20Z"}}}));
}

TEST(MapNamespace, HealthAndTopics) {
  test_support::TempDirectory tree;
  tree.write("src/x.go", "needle\n");
  tree.write("doc.rst", "needle\n");
  // The root src/.. resolves to the tree itself, so doc.rst is counted as well as src/x.go.
  const ToolResult<Json> health = map({"dashboard", "--root", "src/.."}, contextIn(tree.path()));
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(health.value()["operation"], "health");
  EXPECT_EQ(health.value()["source_files"], 1);
  EXPECT_EQ(health.value()["document_files"], 1);
  const ToolResult<Json> missing = map({"health", "--root", "nowhere"}, contextIn(tree.path()));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "root " + tree.path("nowhere") + " is not usable: No such file or directory");
  // The query matches regardless of case. Both files hold the word, but just one of them is
  // counted.
  const ToolResult<Json> topics = map({"s", "NEEDLE"}, contextIn(tree.path()));
  ASSERT_TRUE(topics.ok());
  EXPECT_EQ(topics.value()["operation"], "topics");
  EXPECT_EQ(topics.value()["count"], 1);
  EXPECT_FALSE(topics.value().contains("root"));
}

TEST(MapNamespace, ReportsEachError) {
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {{}, "missing_command", "Commands: health, topics QUERY, recent, markers"},
      {{"search"}, "missing_query", "map topics requires a query"},
      {{"gaps"},
       "capability_unimplemented",
       "Orvanel does not claim semantic 'gaps' analysis; use map markers or a purpose-built "
       "analyzer"},
      {{"graph"},
       "source_owned_command_unimplemented",
       "Orvanel map does not yet implement 'graph'"},
      {{"recent", "--limit", "x"}, "invalid_limit", "--limit must be between 1 and 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The working folder is meant not to exist, yet no case fails for that: command, query and
    // limit are checked before the root. An alias is reported under its main name, as search is
    // under topics.
    const ToolResult<Json> answer = map(c.arguments, contextIn("/nonexistent"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

TEST(LibraryRoot, TakesTheFirstLocationThatApplies) {
  test_support::TempDirectory tree;
  const std::string program = tree.write("app/bin/orvanel-engine", "");
  const std::string beside = tree.folder("app/share/library");
  const std::string local = tree.folder("work/library");
  LocalToolsContext context = contextIn(tree.path("work"));
  context.executablePath = program;
  context.environment["ORVANEL_LIBRARY_ROOT"] = "/configured/./lib/";
  // An absolute setting wins over folders that exist. It is normalised, and it is taken although
  // the test creates no such folder.
  EXPECT_EQ(libraryRoot(context), "/configured/lib");
  context.environment["ORVANEL_LIBRARY_ROOT"] = "relative/lib";
  // A relative setting is passed over. The next candidate is found from the program's path:
  // app/bin/orvanel-engine leads to app/share/library.
  EXPECT_EQ(libraryRoot(context), beside);
  // Each removal works because the folder is empty, and it hands the choice to the next candidate:
  // library in the working folder, then the one under HOME, which is returned without having been
  // created.
  std::filesystem::remove(beside);
  EXPECT_EQ(libraryRoot(context), local);
  std::filesystem::remove(local);
  EXPECT_EQ(libraryRoot(context),
            tree.path("work/home/.local/share/orvanel/library"));
}

TEST(LibraryNamespace, ListsSearchesAndReadsDocuments) {
  test_support::TempDirectory tree;
  tree.write("lib/a.md", "Alpha\n");
  tree.write("lib/b/c.txt", "beta ALPHA\n");
  tree.write("lib/d.py", "alpha\n");
  // The file exists, so the refusal of ../outside.md below comes from its place and not from a
  // missing file.
  tree.write("outside.md", "secret");
  LocalToolsContext context = contextIn(tree.path());
  context.environment["ORVANEL_LIBRARY_ROOT"] = tree.path("lib");
  // The version command lists the books but keeps its own name as the operation, unlike resonate,
  // which becomes search.
  const ToolResult<Json> books = library({"version", "--limit", "5"}, context);
  ASSERT_TRUE(books.ok());
  EXPECT_EQ(books.value()["operation"], "version");
  // The list leaves d.py out and so does the search, which finds alpha in two files, not three.
  EXPECT_EQ(books.value()["paths"], (Json{tree.path("lib/a.md"), tree.path("lib/b/c.txt")}));
  const ToolResult<Json> search = library({"resonate", "alpha"}, context);
  ASSERT_TRUE(search.ok());
  EXPECT_EQ(search.value()["operation"], "search");
  EXPECT_EQ(search.value()["count"], 2);
  const ToolResult<Json> read = library({"open", "b/c.txt"}, context);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value()["component"], "library");
  EXPECT_EQ(read.value()["content"], "beta ALPHA\n");
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {{}, "missing_command", "Commands: search QUERY, read PATH, books, toc"},
      {{"read"}, "missing_path", "library read requires a path"},
      {{"match"}, "missing_query", "library search requires a query"},
      {{"read", "../outside.md"}, "path_outside_root", "path resolves outside the allowed root"},
      {{"stats"},
       "source_owned_command_unimplemented",
       "Orvanel library does not yet implement 'stats'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Json> answer = library(c.arguments, context);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

TEST(ToolsNamespace, ListsAndFiltersTheCatalog) {
  struct Case {
    Words arguments;
    std::string operation;
    std::vector<std::string> names;
  };
  // A search without a query falls back to the full list and says so in its operation. A query
  // that finds nothing gives an empty answer, not an error. Results keep the catalog's order, as o
  // shows with code, docs and tools.
  const Case cases[] = {
      {{"list"},
       "list",
       {"code", "docs", "git", "map", "usage", "library", "fetch", "tools", "vault"}},
      {{"search"},
       "list",
       {"code", "docs", "git", "map", "usage", "library", "fetch", "tools", "vault"}},
      {{"search", "GIT"}, "search", {"git"}},
      {{"search", "o"}, "search", {"code", "docs", "tools"}},
      {{"search", "none"}, "search", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Json> answer = tools(c.arguments, contextIn("/"));
    ASSERT_TRUE(answer.ok());
    std::vector<std::string> names;
    for (const Json& tool : answer.value()["tools"]) names.push_back(tool["name"]);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(answer.value()["operation"], c.operation);
    EXPECT_EQ(answer.value()["count"], c.names.size());
    EXPECT_EQ(answer.value()["registry_supported"], false);
  }
  // No words at all gives the same refusal as an unknown command, where map and library answer
  // missing_command.
  for (const Words& refused : {Words{}, Words{"install"}}) {
    const ToolResult<Json> answer = tools(refused, contextIn("/"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, "component_command_forbidden");
    EXPECT_EQ(answer.error().message,
              "Orvanel tools supports list, search, and lifecycle path discovery; it has no "
              "package registry");
  }
}

TEST(ToolsNamespace, LifecyclePrefersInstalledScriptsOverTheCheckout) {
  test_support::TempDirectory tree;
  // Sets the execute bits, which decide whether a script is reported as available.
  const auto executable = [&](const std::string& relative) {
    const std::string path = tree.write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return path;
  };
  LocalToolsContext outside = contextIn(tree.path("elsewhere"));
  // Operations without a script are still listed, with a null path.
  for (const Json& entry : lifecyclePaths(outside)) {
    EXPECT_TRUE(entry["path"].is_null());
    EXPECT_EQ(entry["available"], false);
  }
  const std::string install = executable("checkout/scripts/install-local.sh");
  tree.write("checkout/scripts/uninstall-local.sh", "not executable");
  const std::string rollback =
      executable("checkout/build/home/.local/share/orvanel/bin/orvanel-rollback");
  // The name must match in full: this .bak file is not taken for the installed uninstall script,
  // so the checkout's copy is reported.
  executable("checkout/build/home/.local/share/orvanel/bin/orvanel-uninstall.bak");
  // Found from the executable's folder upwards, with HOME inside the checkout.
  LocalToolsContext context = contextIn(tree.path("checkout/build"));
  // HOME already points to checkout/build/home. With the working folder moved to the root, only
  // the executable's path leads to the checkout: build/bin, then build, then checkout, which holds
  // scripts. The test creates no program file there, so the path alone is enough.
  context.workingDirectory = "/";
  context.executablePath = tree.path("checkout/build/bin/orvanel-engine");
  const Json entries = lifecyclePaths(context);
  std::vector<std::tuple<std::string, std::string, bool>> rows;
  for (const Json& entry : entries) {
    rows.emplace_back(entry["operation"], entry["path"], entry["available"]);
    EXPECT_EQ(entry["mode"], "local_script");
    EXPECT_EQ(entry["executes_automatically"], false);
  }
  using Row = std::tuple<std::string, std::string, bool>;
  // Both install and update use one script. The uninstall script lacks execute bits, so it keeps
  // its path but is not available, and rollback comes from the installed folder under HOME.
  EXPECT_EQ(rows, (std::vector<Row>{
                      Row{"install", install, true}, Row{"update", install, true},
                      Row{"uninstall", tree.path("checkout/scripts/uninstall-local.sh"), false},
                      Row{"rollback", rollback, true}}));
}

}  // namespace
}  // namespace orvanel::engine
