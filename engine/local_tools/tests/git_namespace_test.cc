#include "engine/local_tools/git_namespace.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

Words withFixedPrefix(const Words& rest) {
  Words full = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "--no-pager"};
  full.insert(full.end(), rest.begin(), rest.end());
  return full;
}

TEST(GitArguments, BuildsTheArgumentVectorOfEveryCommand) {
  struct Case {
    Words arguments;
    Words git;
  };
  const Case cases[] = {
      {{"status"}, {"status", "--short", "--branch"}},
      {{"status", "--porcelain"}, {"status", "--short", "--branch", "--porcelain"}},
      {{"branches"}, {"branch", "--list", "--all"}},
      {{"branches", "-m", "main", "x"}, {"branch", "--list", "--all", "-m", "main", "x"}},
      {{"diff", "--", "a.txt"}, {"diff", "--", "a.txt", "--no-ext-diff", "--no-textconv"}},
      {{"diff", "-cfoo"}, {"diff", "-cfoo", "--no-ext-diff", "--no-textconv"}},
      {{"log", "--author", "alice"},
       {"log", "--oneline", "-n", "50", "--author", "alice", "--no-ext-diff", "--no-textconv"}},
      {{"show", "HEAD"}, {"show", "HEAD", "--no-ext-diff", "--no-textconv"}},
      {{"search", "fix", "crash"},
       {"log", "--all", "--oneline", "--grep", "fix", "--no-ext-diff", "--no-textconv"}},
      {{"query", "x"},
       {"log", "--all", "--oneline", "--grep", "x", "--no-ext-diff", "--no-textconv"}},
      {{"compare", "main", "topic"},
       {"log", "--left-right", "--oneline", "main...topic", "--no-ext-diff", "--no-textconv"}},
      {{"stats"}, {"shortlog", "-sn", "--all"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Words> git = gitArguments(c.arguments);
    ASSERT_TRUE(git.ok()) << git.error().code;
    EXPECT_EQ(git.value(), withFixedPrefix(c.git));
  }
}

TEST(GitArguments, RefusesUnsafeOptionsAndMalformedCommands) {
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  const std::string unsafe =
      "git options that enable helpers, config injection, or file output are forbidden";
  const Case cases[] = {
      {{},
       "missing_command",
       "Commands: status, branches, diff, log, show, search QUERY, compare LEFT RIGHT, stats"},
      {{"diff", "--output=patch.txt"}, "unsafe_git_option", unsafe},
      {{"diff", "--output", "p"}, "unsafe_git_option", unsafe},
      {{"log", "-c", "core.pager=evil"}, "unsafe_git_option", unsafe},
      {{"log", "-c=x"}, "unsafe_git_option", unsafe},
      {{"show", "--config-env=a=B"}, "unsafe_git_option", unsafe},
      {{"show", "--exec-path"}, "unsafe_git_option", unsafe},
      {{"diff", "--ext-diff"}, "unsafe_git_option", unsafe},
      {{"diff", "--textconv"}, "unsafe_git_option", unsafe},
      {{"push", "--output=x"}, "unsafe_git_option", unsafe},
      {{"push"}, "source_owned_command_unimplemented", "Orvanel git does not yet implement 'push'"},
      {{"query"}, "missing_query", "git query requires a query"},
      {{"compare", "main"}, "usage", "git compare requires LEFT RIGHT"},
      {{"compare", "a", "b", "c"}, "usage", "git compare requires LEFT RIGHT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Words> git = gitArguments(c.arguments);
    ASSERT_FALSE(git.ok());
    EXPECT_EQ(git.error().code, c.code);
    EXPECT_EQ(git.error().message, c.message);
  }
}

}  // namespace
}  // namespace orvanel::engine
