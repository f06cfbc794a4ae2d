// Fuzzes what the app does with the action service's output: the line framer over a real
// pipe, the line parser and every kind of line (ready, progress, question, cursor, result)
// while requests of each kind await their answers: a quick run, a task with a question,
// the skills, doctor and match documents, an addressing score, a block summary and a
// history question. "@1" to "@8" in the input stand for those requests' ids, in that
// order, so that results reach their completions. Every completion must be called at most
// once, and after a service restart exactly once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/hands/hands.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;

// Larger inputs would not fit the pipe before the loop reads it.
constexpr std::size_t kLargestOutput = 60000;
constexpr int kRequests = 8;

const Config& configuration() {
  static const Config config = [] {
    const std::string repo = fuzz::scratch() / "repo";
    const std::string service = fuzz::scratchFile("repo/.venv/bin/corvantis", "#!/bin/sh\n");
    ::chmod(service.c_str(), 0755);
    ConfigInputs inputs;
    inputs.bundle = fuzz::scratch() / "build/bin";
    inputs.environment = {{"CORVANTIS_REPO", repo}};
    inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, fuzz::scratch() / "home");
    inputs.pid = 77;
    inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
    inputs.readDotEnv = [](const std::string&) { return std::nullopt; };
    return Config::build(inputs);
  }();
  return config;
}

// The ids of the request lines the client wrote, in order.
std::vector<std::string> requestIds(int input) {
  std::string bytes;
  char chunk[65536];
  ssize_t got;
  ::fcntl(input, F_SETFL, O_NONBLOCK);
  while ((got = ::read(input, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  std::vector<std::string> ids;
  for (const std::string& line : fuzz::split(bytes, '\n')) {
    if (line.empty()) continue;
    Result<Json> request = parseJsonDocument(line);
    fuzz::require(request.ok() && request.value().is_object(), "the client wrote a bad request line");
    ids.push_back(jsonStringOr(request.value(), "id", ""));
  }
  return ids;
}

std::string withIds(std::string_view output, const std::vector<std::string>& ids) {
  std::string text(output);
  for (int i = kRequests; i >= 1; --i) {
    const std::string mark = "@" + std::to_string(i);
    const std::string& id = ids.at(static_cast<std::size_t>(i - 1));
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + id.size())) {
      text.replace(at, mark.size(), id);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestOutput) return 0;
  ::signal(SIGPIPE, SIG_IGN);
  FakeMainLoop loop;
  FakeProcessLauncher launcher(loop);
  hands::HandsSetup setup;
  setup.config = &configuration();
  setup.loop = &loop;
  setup.launcher = &launcher;
  setup.trace = [](std::string_view) {};
  setup.serviceLogPath = fuzz::scratch() / "service.log";
  std::shared_ptr<hands::Hands> hands = hands::Hands::create(setup);
  hands->onProgress = [](const std::string&) {};
  hands->onCursor = [](std::optional<hands::Hands::Point>) {};

  std::vector<int> calls(kRequests, 0);
  const auto counted = [&calls](int request) { return [&calls, request](const auto&...) { ++calls[request]; }; };
  hands->start();
  hands->run("open the door", 5, counted(0));
  hands->startTask("brief", [](const std::string&) {}, counted(1));
  hands->skills(counted(2));
  hands->doctor(counted(3));
  hands->match("request", counted(4));
  hands->addressing("utterance", std::string("question"), counted(5));
  hands->summarize({1.5, 2}, counted(6));
  hands->askHistory("what did I do", counted(7));
  fuzz::require(!launcher.launches.empty(), "no service was started");
  const std::vector<std::string> ids = requestIds(launcher.launches.back().input.get());
  fuzz::require(ids.size() == kRequests, "a request line is missing");

  const std::string output = withIds(fuzz::text(data, size), ids);
  const int serviceOutput = launcher.launches.back().output.get();
  fuzz::require(::write(serviceOutput, output.data(), output.size()) == static_cast<ssize_t>(output.size()),
                "the service's output does not fit the pipe");
  loop.runUntilIdle();
  for (const int count : calls) fuzz::require(count <= 1, "a completion was called twice");

  // The service ends: every request still waiting fails once.
  launcher.launches.back().child->end(ChildExit{.signaled = false, .code = 1});
  loop.runUntilIdle();
  for (const int count : calls) fuzz::require(count == 1, "a completion was not called exactly once");
  hands->stop();
  loop.runUntilIdle();
  return 0;
}
