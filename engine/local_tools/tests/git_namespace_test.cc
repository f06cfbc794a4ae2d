/*
 * Checks how a caller's git words become the argument vector handed to git, and how filter drivers
 * in a repository's configuration are found and switched off. The table tests compare values only.
 * The last test builds a real repository, points its filters at a command that leaves a trace, and
 * runs git through runGit to see that no trace appears, so it needs a shell and git.
 */
#include "engine/local_tools/git_namespace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "base/testing/process_table.h"
#include "base/testing/temp_directory.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

Words withFixedPrefix(const Words& rest) {
  // Git reads its global options only before the subcommand, so these five words have to come
  // first. The tables list just what follows them.
  Words full = {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "--no-pager"};
  full.insert(full.end(), rest.begin(), rest.end());
  return full;
}

TEST(GitArguments, BuildsTheArgumentVectorOfEveryCommand) {
  struct Case {
    Words arguments;
    Words git;
  };
  // Some names are translated, such as stats to shortlog, and a command's default options go in
  // before the caller's words: log --author alice still starts with -n 50. A search keeps only its
  // first word, so fix crash greps for fix.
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
  // The option check comes before the command lookup: push --output=x fails on its option, while
  // push alone fails as not implemented. Options are caught both as a bare word and with a value
  // attached.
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

TEST(FilterDriverNames, NamesEveryDriverOnceOrNoneWhenOneCannotBeSwitchedOff) {
  using namespace std::string_literals;
  struct Case {
    std::string listing;
    std::optional<Words> names;
  };
  // A driver's name stands between the first and the last dot, so filter.a.b.process names a.b. An
  // empty list means nothing to switch off. With nullopt a name holds an equals sign, where git
  // would split the -c setting too early: filter.x=y.clean= would set filter.x. The s suffix keeps
  // the text after the first NUL, where a plain literal would be cut off.
  const Case cases[] = {
      {"", Words{}},
      {"filter.lfs.clean\0filter.lfs.smudge\0filter.lfs.required\0"s,
       Words{"lfs"}},
      {"filter.a.b.process\0filter.We\"ird.clean\0"s, Words{"a.b", "We\"ird"}},
      {"filter.one.clean\nfilter.two.smudge\n", Words{"one", "two"}},
      {"filter.x=y.clean\0"s, std::nullopt},
      {"filterx.a.clean\0filter.clean\0"s, Words{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.listing));
    EXPECT_EQ(filterDriverNames(c.listing), c.names);
  }
  // The required flag goes to false along with the blanked commands, because git treats a required
  // filter that has no command as an error.
  EXPECT_EQ(filterDriverBlanking({"a.b"}),
            (Words{"-c", "filter.a.b.clean=", "-c", "filter.a.b.smudge=", "-c",
                   "filter.a.b.process=", "-c", "filter.a.b.required=false"}));
}

// Runs the commands below in `folder` and goes back when it ends.
class WorkingFolder {
 public:
  // The member is set before the body runs, so it holds the old folder. ASSERT would not compile
  // here, since it contains a return that a constructor does not allow.
  explicit WorkingFolder(const std::string& folder) : previous_(::get_current_dir_name()) {
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~WorkingFolder() {
    EXPECT_EQ(::chdir(previous_), 0);
    std::free(previous_);
  }
  // A copy would free the same buffer a second time.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  char* previous_;
};

TEST(RunGit, StartsNoFilterDriverTheRepositoryConfigures) {
  test_support::TempDirectory tree;
  const std::string repository = tree.folder("repo");
  const std::string marker = tree.path("marker");
  // Each driver would leave its process id in the marker file and then stay a while.
  const std::string driver = "echo $$ >> " + marker + "; exec sleep 20";
  // The files are committed before any driver is configured, so the setup itself starts none.
  // Single quotes store $$ unexpanded; it later becomes the driver's process id, which exec hands
  // on to sleep. The new text is as long as the old, so size alone cannot show the change and git
  // has to read the content.
  const std::string setup =
      "export HOME=" + tree.path() + " GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null; cd " +
      repository + " && git init -q . && git config user.email t@example.com && git config user.name t"
      " && printf 'a.txt filter=plain\\nb.txt filter=long\\n' > .gitattributes"
      " && echo one > a.txt && echo one > b.txt && git add . && git commit -qm first"
      " && git config filter.plain.clean '" + driver + "'"
      " && git config filter.plain.smudge '" + driver + "'"
      " && git config filter.long.process '" + driver + "'"
      " && git config filter.long.required true"
      " && echo two > a.txt && echo two > b.txt";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  LocalToolsContext context(kClock);
  context.environment = {{"PATH", "/usr/bin:/bin"},
                         {"HOME", tree.path()},
                         {"ORVANEL_GIT_TIMEOUT_MS", "5000"}};
  context.workingDirectory = repository;
  // Declared after tree, so the old folder is restored before the temporary one is destroyed.
  WorkingFolder inRepository(repository);
  struct Case {
    Words arguments;
    std::string shows;  // a part of git's output
  };
  const Case cases[] = {
      {{"diff"}, "+two"},
      {{"status"}, " M a.txt"},
      {{"show", "HEAD:a.txt"}, "one"},
      {{"log", "-p"}, "+one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandOutcome outcome = runGit(c.arguments, context);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_NE(outcome.standardOutput.find(c.shows), std::string::npos) << outcome.standardOutput;
  }
  // A driver whose name no "-c" option can hold refuses the repository instead.
  ASSERT_EQ(std::system(("git config --file " + repository + "/.git/config 'filter.x=y.clean' '" +
                         driver + "'")
                            .c_str()),
            0);
  // The whole call is refused, in line with the nullopt case above: status 2, a reason on standard
  // error and no diff output.
  const CommandOutcome refused = runGit({"diff"}, context);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.standardOutput, "");
  EXPECT_NE(refused.standardError.find("the repository configures a filter driver that cannot be "
                                       "switched off"),
            std::string::npos)
      << refused.standardError;
  const std::string started = test_support::readFile(marker);
  // EXPECT rather than ASSERT lets the clean-up below run even when a driver has started.
  EXPECT_EQ(started, "");
  std::istringstream drivers(started);
  for (pid_t pid = 0; drivers >> pid;) ::kill(pid, SIGKILL);  // a failed run's leftovers
}

}  // namespace
}  // namespace orvanel::engine
