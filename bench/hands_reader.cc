// hands_reader: throughput of the action-service output reader (framing, parsing and
// dispatch to a client with no callers) fed through a real pipe in 64 KiB reads, next to
// `jq -c .` on the same bytes. Prints MB/s for both and their ratio for each input; goal: the
// reader at least as fast as jq (ratio >= 1.0), met or NOT met.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/hands/hands.h"
#include "app/core/memory/allocator_policy.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using Clock = std::chrono::steady_clock;

std::string progressLines(std::size_t totalBytes, std::size_t lineBytes) {
  const std::string head = R"({"type":"progress","id":"6AE62D56-AD81-49BE-A1C7-1ABEE6C22E99","message":")";
  const std::string tail = "\"}\n";
  // lineBytes must be at least the 77 bytes of head and tail, or the unsigned subtraction wraps. A
  // 200-byte line carries 123 x's.
  const std::string line = head + std::string(lineBytes - head.size() - tail.size(), 'x') + tail;
  std::string all;
  // The loop may pass totalBytes by part of a line, and the extra room avoids a reallocation then.
  all.reserve(totalBytes + line.size());
  while (all.size() < totalBytes) all += line;
  return all;
}

double readerSeconds(const std::string& folder, const std::string& input) {
  ConfigInputs inputs;
  inputs.bundle = folder + "/bin";
  // Points the configuration at the folder where main wrote the executable script.
  inputs.environment = {{"CORVANTIS_REPO", folder + "/repo"}};
  inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, folder);
  inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
  inputs.readDotEnv = [](const std::string&) { return std::nullopt; };
  const Config config = Config::build(inputs);
  // Config, loop and launcher are handed over by pointer, so they are declared before hands and
  // destroyed after it.
  FakeMainLoop loop;
  FakeProcessLauncher launcher(loop);
  hands::HandsSetup setup;
  setup.config = &config;
  setup.loop = &loop;
  setup.launcher = &launcher;
  setup.serviceLogPath = "/dev/null";
  auto hands = hands::Hands::create(setup);
  hands->start();
  // There is a launch to look up only after start(); its output is the pipe end the service would
  // write to.
  const int out = launcher.launches.back().output.get();
  const std::string bytes = input + "{\"type\":\"ready\"}\n";
  const auto start = Clock::now();
  // A pipe holds far less than the input, so writing needs its own thread: on this one it would
  // block before the loop could read anything.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(out, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      // A write may take only part of the bytes, so the next one starts where it stopped.
      done += static_cast<std::size_t>(wrote);
    }
  });
  while (!hands->ready()) loop.runUntilIdle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The writer uses bytes and out by reference, so it must finish before they go out of scope.
  writer.join();
  return seconds;
}

double jqSeconds(const std::string& file) {
  const std::string command = "jq -c . < '" + file + "' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool measure(const char* name, const std::string& folder, const std::string& input) {
  const std::string file = folder + "/input.jsonl";
  // The unnamed stream closes at the end of the statement, so jq later finds the whole file.
  std::ofstream(file, std::ios::binary) << input;
  const double megabytes = static_cast<double>(input.size()) / 1e6;
  const double reader = readerSeconds(folder, input);
  const double jq = jqSeconds(file);
  // Catches the -1 of a failed command and also keeps zero out of the divisions below.
  if (jq <= 0) {
    std::printf("%s: jq failed\n", name);
    return false;
  }
  // The size cancels out, leaving jq's time over the reader's: 2 s against 1 s gives 2.0.
  const double ratio = (megabytes / reader) / (megabytes / jq);
  std::printf("%s: %.0f MB, reader %.1f MB/s, jq %.1f MB/s, ratio %.2f (goal >= 1.0): %s\n", name, megabytes,
              megabytes / reader, megabytes / jq, ratio, ratio >= 1.0 ? "met" : "NOT met");
  return ratio >= 1.0;
}

}  // namespace

// With an argument "a" or "b", measures only the reader on that input (for profiling).
int main(int argc, char** argv) {
  orvanel::app::applyAllocatorPolicy();
  ::signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/orvanel-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  std::filesystem::create_directories(folder + "/repo/.venv/bin");
  std::ofstream(folder + "/repo/.venv/bin/corvantis") << "#!/bin/sh\n";
  ::chmod((folder + "/repo/.venv/bin/corvantis").c_str(), 0755);

  if (argc == 2) {
    // Any single argument other than "a" selects the 4 MiB lines.
    const std::string input = std::string(argv[1]) == "a" ? progressLines(100'000'000, 200)
                                                          : progressLines(20 * 4 * 1024 * 1024, 4 * 1024 * 1024);
    std::printf("reader %.1f MB/s\n", static_cast<double>(input.size()) / 1e6 / readerSeconds(folder, input));
    std::filesystem::remove_all(folder);
    return 0;
  }
  bool ok = measure("(a) 200-byte progress lines", folder, progressLines(100'000'000, 200));
  // measure stands left of && so that the second input runs even when the first missed its goal.
  ok = measure("(b) 4 MiB lines", folder, progressLines(20 * 4 * 1024 * 1024, 4 * 1024 * 1024)) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
