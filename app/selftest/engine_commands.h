// EngineCommands: the engine's command line as the self-test's desktop helpers use it. Each
// command is the launcher run by absolute path with an argument vector (never a shell),
// started through the app core's ProcessLauncher, with the app's helper arguments and child
// environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/process/process_launcher.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/result.h"

namespace orvanel::app::selftest {

struct EngineCommandLine {
  std::string executable;                    // Config::orvanelExecutable()
  std::vector<std::string> helperArguments;  // Config::helperArguments(), after the words
  Environment environment;                   // Config::processEnvironment()
  // How long a waited-for command may keep its output open before it is killed.
  double limitSeconds = 30;
};

// The most output read from one command; more ends it as a failure.
inline constexpr std::size_t kEngineAnswerLimit = 8 * 1024 * 1024;

class EngineCommands {
 public:
  // `launcher` must outlive the object.
  EngineCommands(ProcessLauncher& launcher, EngineCommandLine command);

  // Runs the words and waits on the calling thread (blocking it for at most the limit) for
  // the command's output to end; the engine's answer, a JSON object. Fails when the launcher
  // cannot start, when the output stays open past the limit (the child is then killed),
  // grows past kEngineAnswerLimit, or is not a JSON object.
  Result<Json> run(const std::vector<std::string>& words);
  // As run, with `input` as the command's whole standard input: the way to hand it a text
  // to type or to place on the clipboard ("type --stdin"), which on the words every local
  // user could read. Fails also when the input does not fit a pipe (at most 1 MiB).
  Result<Json> runWithInput(const std::vector<std::string>& words, std::string_view input);
  // Starts the words without waiting; errors are ignored.
  void start(const std::vector<std::string>& words);

 private:
  ProcessSpec spec(const std::vector<std::string>& words) const;
  // run, with `input` (-1: the null device) as the child's standard input.
  Result<Json> runReading(const std::vector<std::string>& words, int input);

  ProcessLauncher& launcher_;
  EngineCommandLine command_;
};

// True exactly when the answer's "ok" is the Boolean true.
bool engineOk(const Json& answer);
// The answer's error code, or "" when it has none.
std::string engineErrorCode(const Json& answer);

}  // namespace orvanel::app::selftest
