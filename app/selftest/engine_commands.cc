// A waited-for command is read through a pipe with poll against a monotonic deadline; its
// end is noticed and reaped by the launcher on the loop, as every child's is.
#include "app/selftest/engine_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/unique_fd.h"

namespace orvanel::app::selftest {
namespace {

using SteadyClock = std::chrono::steady_clock;

int answerMillisecondsLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// The read end of a pipe that already holds all of `input`, its write end closed, so the
// child reads it whole and nothing here ever waits on the child to read.
Result<UniqueFd> pipeHolding(std::string_view input) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Error{"no pipe for the engine's input"};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  if (input.size() > static_cast<std::size_t>(::fcntl(writeEnd.get(), F_GETPIPE_SZ)) &&
      ::fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(input.size())) < 0) {
    return Error{"the engine's input does not fit a pipe"};
  }
  ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
  while (!input.empty()) {
    const ssize_t written = ::write(writeEnd.get(), input.data(), input.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Error{"the engine's input does not fit a pipe"};
    input.remove_prefix(static_cast<std::size_t>(written));
  }
  return readEnd;
}

}  // namespace

EngineCommands::EngineCommands(ProcessLauncher& launcher, EngineCommandLine command)
    : launcher_(launcher), command_(std::move(command)) {}

ProcessSpec EngineCommands::spec(const std::vector<std::string>& words) const {
  ProcessSpec spec;
  spec.program = command_.executable;
  spec.arguments = words;
  spec.arguments.insert(spec.arguments.end(), command_.helperArguments.begin(),
                        command_.helperArguments.end());
  spec.environment = command_.environment;
  return spec;
}

void EngineCommands::start(const std::vector<std::string>& words) {
  (void)launcher_.launch(spec(words));
}

Result<Json> EngineCommands::runWithInput(const std::vector<std::string>& words,
                                          std::string_view input) {
  Result<UniqueFd> held = pipeHolding(input);
  if (!held.ok()) return Error{held.error()};
  return runReading(words, held.value().get());
}

Result<Json> EngineCommands::run(const std::vector<std::string>& words) {
  return runReading(words, -1);
}

Result<Json> EngineCommands::runReading(const std::vector<std::string>& words, int input) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Error{"no pipe for the engine's answer"};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  ProcessSpec command = spec(words);
  command.standardInput = input;
  command.standardOutput = writeEnd.get();
  Result<std::shared_ptr<ChildProcess>> launched = launcher_.launch(command);
  writeEnd.reset();
  if (!launched.ok()) return Error{"the engine could not start: " + launched.error()};
  const std::shared_ptr<ChildProcess> child = std::move(launched).value();

  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(command_.limitSeconds));
  std::string output;
  while (true) {
    pollfd watch{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, answerMillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      child->signal(SIGKILL);
      return Error{"the engine did not answer in time"};
    }
    char buffer[65536];
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
    if (output.size() > kEngineAnswerLimit) {
      child->signal(SIGKILL);
      return Error{"the engine's answer is too long"};
    }
  }
  Result<Json> answer = parseJsonDocument(output);
  if (!answer.ok() || !answer.value().is_object()) return Error{"the engine's answer is not JSON"};
  return answer;
}

bool engineOk(const Json& answer) { return jsonIsTrue(answer, "ok"); }

std::string engineErrorCode(const Json& answer) {
  const Json* error = jsonMember(answer, "error");
  return error == nullptr ? std::string() : jsonStringOr(*error, "code", "");
}

}  // namespace orvanel::app::selftest
