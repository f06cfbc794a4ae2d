// Git command lines and their bounded run.
#include "engine/local_tools/git_namespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <array>
#include <string_view>

#include "base/bounded_process.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"

namespace orvanel::engine {
namespace {

// Turns one git command into a complete argument vector and runs it under a time limit and an
// output cap. gitArguments maps the command word to a fixed row of git words, or refuses it before
// a process starts. runGit then lists the filter drivers the configuration defines, puts options
// that blank them in front of the subcommand, and starts git a second time for the command itself.
// That second run depends on the first: without a usable driver list the command is not run.
constexpr const char* kGitProgram = "/usr/bin/git";

// The arguments every git command line begins with.
constexpr std::array<const char*, 5> kFixedArguments = {
    "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "--no-pager"};
constexpr std::ptrdiff_t kFixedArgumentCount = kFixedArguments.size();

// Options through which git could start helpers, take injected configuration or write
// files.
bool isRefusedOption(std::string_view argument) {
  // These match whole words only; the joined forms are left to kPrefixes. So "--output=x" is
  // refused by its prefix, while "--output-indicator-new=+" matches neither list and passes.
  static constexpr std::array<std::string_view, 6> kExact = {
      "-c", "--config-env", "--exec-path", "--ext-diff", "--textconv", "--output"};
  static constexpr std::array<std::string_view, 4> kPrefixes = {
      "-c=", "--config-env=", "--exec-path=", "--output="};
  if (std::find(kExact.begin(), kExact.end(), argument) != kExact.end()) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view prefix) {
    // substr clamps to the argument's length, so an argument shorter than the prefix simply
    // compares unequal.
    return argument.substr(0, prefix.size()) == prefix;
  });
}

// An empty row is the signal for an unknown word, which gitArguments turns into an error. The
// search row ends in "--grep", so the query has to be the very next word added.
Words rowFor(std::string_view word) {
  if (word == "status") return {"status", "--short", "--branch"};
  // "--list" keeps branch in its listing mode: git then refuses every renaming, copying,
  // deleting or upstream-changing option with a usage error, and a bare name is a pattern.
  if (word == "branches") return {"branch", "--list", "--all"};
  if (word == "diff") return {"diff"};
  // The caller's arguments are appended after this default, and git lets the last count win, so
  // "log -n 5" shows five commits.
  if (word == "log") return {"log", "--oneline", "-n", "50"};
  if (word == "show") return {"show"};
  if (word == "search" || word == "query") return {"log", "--all", "--oneline", "--grep"};
  if (word == "compare") return {"log", "--left-right", "--oneline"};
  if (word == "stats") return {"shortlog", "-sn", "--all"};
  return {};
}

}  // namespace

bool systemGitIsExecutable() {
  // stat follows symbolic links, so a link to a regular executable file counts. AT_EACCESS tests
  // the effective user and group rather than the real ones.
  struct stat info {};
  return ::stat(kGitProgram, &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, kGitProgram, X_OK, AT_EACCESS) == 0;
}

ToolResult<Words> gitArguments(const Words& arguments) {
  if (arguments.empty()) return LocalToolError{"missing_command", OrvanelLocalTools::help("git")};
  // The scan skips only the command word, so a search query spelled "-c" is refused as well. It
  // comes before the word is looked up, so an unknown word with a refused option reports the
  // option.
  if (std::any_of(arguments.begin() + 1, arguments.end(), isRefusedOption)) {
    return LocalToolError{"unsafe_git_option",
                          "git options that enable helpers, config injection, or file output are "
                          "forbidden"};
  }
  const std::string& word = arguments[0];
  Words row = rowFor(word);
  if (row.empty()) {
    return LocalToolError{"source_owned_command_unimplemented",
                          "Orvanel git does not yet implement '" + word + "'"};
  }
  if (word == "search" || word == "query") {
    if (arguments.size() < 2)
      return LocalToolError{"missing_query", "git " + word + " requires a query"};
    // Only the first word after the command becomes the pattern; a query of several words must
    // arrive as one argument.
    row.push_back(arguments[1]);
  } else if (word == "compare") {
    if (arguments.size() != 3) return LocalToolError{"usage", "git compare requires LEFT RIGHT"};
    row.push_back(arguments[1] + "..." + arguments[2]);
  } else {
    row.insert(row.end(), arguments.begin() + 1, arguments.end());
  }
  if (word == "diff" || word == "show" || word == "log" || word == "search" || word == "query" ||
      word == "compare") {
    row.push_back("--no-ext-diff");
    row.push_back("--no-textconv");
  }
  // Options for git itself must precede the subcommand. {"log", "-3"} becomes the five fixed
  // words, then log --oneline -n 50 -3 --no-ext-diff --no-textconv.
  Words full(kFixedArguments.begin(), kFixedArguments.end());
  full.insert(full.end(), row.begin(), row.end());
  return full;
}

std::optional<Words> filterDriverNames(std::string_view configNames) {
  constexpr std::string_view kPrefix = "filter.";
  Words names;
  std::size_t start = 0;
  while (start < configNames.size()) {
    // The explicit length 2 keeps the NUL in the separator set; built from the plain literal, the
    // view would be empty.
    std::size_t end = configNames.find_first_of(std::string_view("\0\n", 2), start);
    if (end == std::string_view::npos) end = configNames.size();
    const std::string_view key = configNames.substr(start, end - start);
    start = end + 1;
    // The last dot ends the name, since a driver name may hold dots itself: "filter.a.b.clean"
    // gives "a.b". For "filter.clean" the last dot is at 6, before the prefix length 7, so the key
    // names no driver and is skipped.
    const std::size_t lastDot = key.rfind('.');
    if (key.substr(0, kPrefix.size()) != kPrefix || lastDot < kPrefix.size()) continue;
    std::string name(key.substr(kPrefix.size(), lastDot - kPrefix.size()));
    // One such name discards the names already collected, so the caller cannot go on with a
    // partial list.
    if (name.find('=') != std::string::npos) return std::nullopt;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

Words filterDriverBlanking(const Words& names) {
  Words options;
  for (const std::string& name : names) {
    // Git reads "-c" settings after its configuration files, so these values win over the
    // repository's. Each driver adds eight words, four pairs.
    for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      options.push_back("-c");
      options.push_back("filter." + name + setting);
    }
  }
  return options;
}

namespace {

// The timeout is in milliseconds and the cap in bytes. The cap applies to each of the two runs
// separately, while the time is shared between them.
struct GitLimits {
  std::int64_t timeout;
  std::int64_t cap;
};

// The run's failure as an error, or nothing when git ran to its end within its bounds.
std::optional<LocalToolError> boundsFailure(const Result<BoundedProcessResult>& run) {
  // This test must come first, because the later ones read the run's value. A non-zero exit status
  // is not a failure here; each caller judges the status itself.
  if (!run) return LocalToolError{"git_launch_failed", run.error()};
  if (run.value().timedOut) {
    return LocalToolError{"git_timeout", "git exceeded its execution deadline"};
  }
  if (run.value().exceeded) {
    return LocalToolError{"git_output_too_large", "git output exceeded its byte limit"};
  }
  return std::nullopt;
}

// The filter drivers of the repository of the working folder. "git config" reads the
// configuration (includes too) and starts nothing; status 1 means none is defined.
ToolResult<Words> repositoryFilterDrivers(const LocalToolsContext& context, GitLimits limits) {
  const Result<BoundedProcessResult> run = BoundedProcess::run(
      kGitProgram, {"--no-pager", "config", "--null", "--name-only", "--get-regexp", "^filter\\."},
      context.environment, limits.timeout, limits.cap);
  if (std::optional<LocalToolError> failure = boundsFailure(run)) return *failure;
  const BoundedProcessResult& result = run.value();
  // Status 1 counts as "no drivers" only with empty output; with output it falls through to the
  // refusal below.
  if (result.status == 1 && result.output.empty()) return Words{};
  if (result.status != 0) {
    // When the error text has no line feed, find returns npos and substr keeps the whole text.
    return LocalToolError{"unsafe_git_repository",
                          "the repository's configuration could not be read: " +
                              result.error.substr(0, result.error.find('\n'))};
  }
  std::optional<Words> names = filterDriverNames(result.output);
  if (!names) {
    return LocalToolError{"unsafe_git_repository",
                          "the repository configures a filter driver that cannot be switched off"};
  }
  return *names;
}

}  // namespace

CommandOutcome runGit(const Words& arguments, const LocalToolsContext& context) {
  ToolResult<Words> gitWords = gitArguments(arguments);
  if (!gitWords) return OrvanelLocalTools::failure(gitWords.error());
  const GitLimits limits{
      boundedEnvironmentInt(context.environment, "ORVANEL_GIT_TIMEOUT_MS", 10'000, 50),
      boundedEnvironmentInt(context.environment, "ORVANEL_GIT_MAX_OUTPUT_BYTES", 8'388'608, 64)};
  // Taken before the listing, so the time it uses is deducted from the command's share.
  const MonotonicTime start = context.clock.monotonicNow();
  const ToolResult<Words> drivers = repositoryFilterDrivers(context, limits);
  if (!drivers) return OrvanelLocalTools::failure(drivers.error());
  // The listing and the command share the one time limit.
  const std::int64_t remaining =
      limits.timeout -
      std::chrono::duration_cast<std::chrono::milliseconds>(context.clock.monotonicNow() - start)
          .count();
  Words& words = gitWords.value();
  const Words blanking = filterDriverBlanking(drivers.value());
  // Inserted at index 5, between "--no-pager" and the subcommand; after the subcommand, git would
  // read "-c" as that command's own option. The words are added after gitArguments has run, so its
  // ban on "-c" does not meet them.
  words.insert(words.begin() + kFixedArgumentCount, blanking.begin(), blanking.end());
  // The remainder can go below zero: a listing that took 10,020 ms of 10,000 leaves -20, which is
  // passed as 0.
  const Result<BoundedProcessResult> run =
      BoundedProcess::run(kGitProgram, words, context.environment,
                          std::max<std::int64_t>(0, remaining), limits.cap);
  if (std::optional<LocalToolError> failure = boundsFailure(run)) {
    return OrvanelLocalTools::failure(*failure);
  }
  const BoundedProcessResult& result = run.value();
  return CommandOutcome{result.output, result.error, result.status};
}

}  // namespace orvanel::engine
