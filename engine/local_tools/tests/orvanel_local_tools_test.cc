/*
 * Runs each listed command against two unusable roots, one missing and one that is a regular file,
 * and expects the same error from all of them. Code, docs and map commands get the root as the
 * value of a trailing "--root", library commands through an environment variable, and both ways go
 * through the same routing call with a fresh context.
 */
#include "engine/local_tools/orvanel_local_tools.h"

#include <gtest/gtest.h>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

TEST(OrvanelLocalTools, EveryCommandThatScansARootRefusesOneItCannotUseNamingIt) {
  test_support::TempDirectory tree;
  tree.write("file.md", "needle\n");
  struct Root {
    std::string path;
    std::string reason;
  };
  // The reasons are the system's texts for ENOENT and ENOTDIR, so the second root must fail for
  // being a file, not for being absent.
  const Root roots[] = {{tree.path("missing"), "No such file or directory"},
                        {tree.path("file.md"), "Not a directory"}};
  struct Command {
    std::string component;
    Words arguments;  // the root follows "--root" or is the library's root
  };
  const Command commands[] = {
      {"code", {"search", "needle", "--root"}},  {"code", {"symbols", "x", "--root"}},
      {"code", {"chain", "x", "--root"}},        {"code", {"deps", "x", "--root"}},
      {"code", {"stats", "--root"}},             {"docs", {"search", "needle", "--root"}},
      {"docs", {"read", "a.md", "--root"}},      {"docs", {"tree", "--root"}},
      {"docs", {"stats", "--root"}},             {"docs", {"bridge", "x", "--root"}},
      {"map", {"health", "--root"}},             {"map", {"topics", "needle", "--root"}},
      {"map", {"recent", "--root"}},             {"map", {"markers", "--root"}},
      {"library", {"search", "needle"}},         {"library", {"read", "a.md"}},
      {"library", {"books"}},
  };
  for (const Root& root : roots) {
    for (const Command& command : commands) {
      // The root is appended below, so each round needs its own copy; the table entry must still
      // end in "--root" for the next root.
      Words arguments = command.arguments;
      LocalToolsContext context(kClock);
      context.workingDirectory = tree.path();
      context.environment["HOME"] = tree.path("home");
      if (command.component == "library") {
        context.environment["ORVANEL_LIBRARY_ROOT"] = root.path;
      } else {
        arguments.push_back(root.path);
      }
      SCOPED_TRACE(command.component + " " + ::testing::PrintToString(arguments));
      const ToolResult<Json> answer = OrvanelLocalTools::route(command.component, arguments, context);
      // Stops here on success, because the lines below read an error that a successful answer does
      // not have.
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().code, "root_unavailable");
      EXPECT_EQ(answer.error().message, "root " + root.path + " is not usable: " + root.reason);
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
