// One child, two pipes and a pidfd watched together with ppoll on the calling thread. The
// capture is shared with a background reader only when a pipe outlives the call.
#include "base/bounded_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/spawned_process.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel {
namespace {

constexpr std::size_t kPipeChunkBytes = 65'536;
constexpr std::int64_t kSliceNanoseconds = 10'000'000;
constexpr std::int64_t kGraceNanoseconds = 500'000'000;
constexpr std::int64_t kSecondNanoseconds = 1'000'000'000;

std::int64_t nowNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecondNanoseconds + now.tv_nsec;
}

// The bytes kept of one run, shared by the run and a reader that may outlive it.
class Capture {
 public:
  explicit Capture(std::int64_t maximumBytes) : maximumBytes_(maximumBytes) {}

  // Keeps what fits under the cap; anything beyond is dropped and marks the run exceeded.
  void append(const char* data, std::size_t count, bool standardError) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::int64_t remaining = std::max<std::int64_t>(0, maximumBytes_ - totalBytes_);
    if (static_cast<std::int64_t>(count) > remaining) exceeded_ = true;
    const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(remaining, count));
    (standardError ? error_ : output_).append(data, kept);
    totalBytes_ += static_cast<std::int64_t>(kept);
  }

  bool exceeded() {
    const std::lock_guard<std::mutex> guard(lock_);
    return exceeded_;
  }

  void copyInto(BoundedProcessResult& result) {
    const std::lock_guard<std::mutex> guard(lock_);
    result.output = output_;
    result.error = error_;
    result.exceeded = exceeded_;
  }

 private:
  std::mutex lock_;
  const std::int64_t maximumBytes_;
  std::string output_;
  std::string error_;
  std::int64_t totalBytes_ = 0;
  bool exceeded_ = false;
};

// The read ends of standard output (index 0) and standard error (index 1).
struct Streams {
  std::array<UniqueFd, 2> pipes;

  bool open() const { return pipes[0].valid() || pipes[1].valid(); }

  // Reads once from every stream that poll reported; closes a stream at end of file or
  // on a read error.
  void readReady(const pollfd* polled, Capture& capture) {
    char chunk[kPipeChunkBytes];
    for (int index = 0; index < 2; ++index) {
      if (!pipes[index].valid() || polled[index].revents == 0) continue;
      ssize_t count;
      do {
        count = ::read(pipes[index].get(), chunk, sizeof chunk);
      } while (count < 0 && errno == EINTR);
      if (count > 0) {
        capture.append(chunk, static_cast<std::size_t>(count), index == 1);
      } else if (count == 0 || errno != EAGAIN) {
        pipes[index].reset();
      }
    }
  }
};

// Waits up to `until` (monotonic ns) while draining the streams. With a pidfd, returns
// true as soon as the child has exited; with `stopOnOverflow`, returns false as soon as the
// cap is passed. Without a pidfd (-1) it waits for the streams alone and returns true
// once both have closed.
bool watch(int pidfd, Streams& streams, Capture& capture, std::int64_t until, bool stopOnOverflow) {
  while (true) {
    pollfd polled[3] = {{streams.pipes[0].get(), POLLIN, 0},
                        {streams.pipes[1].get(), POLLIN, 0},
                        {pidfd, POLLIN, 0}};
    if (pidfd < 0 && !streams.open()) return true;
    const std::int64_t remaining = until - nowNanoseconds();
    if (remaining <= 0) return false;
    const timespec timeout{static_cast<time_t>(remaining / kSecondNanoseconds),
                           static_cast<long>(remaining % kSecondNanoseconds)};
    const int ready = ::ppoll(polled, 3, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    streams.readReady(polled, capture);
    if (pidfd >= 0 && polled[2].revents != 0) return true;
    if (stopOnOverflow && capture.exceeded()) return false;
  }
}

// Keeps reading the streams that are still open until they close, so that whoever holds
// them never meets a broken pipe; what still fits under the cap goes into the capture,
// which nobody reads any more.
void drainInBackground(std::shared_ptr<Capture> capture, Streams streams) {
  try {
    std::thread([capture = std::move(capture), streams = std::move(streams)]() mutable {
      watch(-1, streams, *capture, INT64_MAX, false);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: closing the pipes is all that is left; a writer then meets EPIPE.
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Environment BoundedProcess::childEnvironment(const Environment& environment) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSet = {{
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_PAGER", "/usr/bin/cat"},
      {"GIT_CONFIG_GLOBAL", "/dev/null"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_ATTR_NOSYSTEM", "1"},
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"PAGER", "/usr/bin/cat"},
  }};
  static constexpr std::array<std::string_view, 4> kRemoved = {
      "GIT_EXTERNAL_DIFF", "GIT_DIFF_OPTS", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"};
  Environment child;
  for (const auto& [name, value] : environment) {
    const bool removed = std::find(kRemoved.begin(), kRemoved.end(), name) != kRemoved.end() ||
                         startsWith(name, "GIT_CONFIG_KEY_") ||
                         startsWith(name, "GIT_CONFIG_VALUE_");
    if (!removed) child.emplace(name, value);
  }
  for (const auto& [name, value] : kSet) child[std::string(name)] = std::string(value);
  return child;
}

Result<BoundedProcessResult> BoundedProcess::run(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const Environment& environment,
                                                 std::int64_t timeoutMilliseconds,
                                                 std::int64_t maximumOutputBytes) {
  auto capture = std::make_shared<Capture>(maximumOutputBytes);
  int outputPipe[2];
  int errorPipe[2];
  if (::pipe2(outputPipe, O_CLOEXEC) != 0) return Error{errnoMessage("", errno)};
  UniqueFd outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return Error{errnoMessage("", errno)};
  UniqueFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

  SpawnSpec spec;
  spec.program = executable;
  spec.arguments = arguments;
  spec.environment = childEnvironment(environment);
  spec.standardOutput = outputWrite.get();
  spec.standardError = errorWrite.get();
  spec.ownProcessGroup = true;
  Result<SpawnedProcess> spawned = SpawnedProcess::spawn(spec);
  if (!spawned) return Error{spawned.error()};
  SpawnedProcess child = std::move(spawned).value();
  // From here on only the child and what it starts hold the write ends.
  outputWrite.reset();
  errorWrite.reset();
  Streams streams{{std::move(outputRead), std::move(errorRead)}};

  BoundedProcessResult result;
  const std::int64_t deadline =
      nowNanoseconds() + std::max<std::int64_t>(0, timeoutMilliseconds) * 1'000'000;
  bool exited = false;
  do {
    exited = watch(child.pidfd(), streams, *capture, nowNanoseconds() + kSliceNanoseconds, true);
    if (exited || capture->exceeded()) break;
  } while (deadline >= nowNanoseconds());
  if (!exited) {
    result.timedOut = !capture->exceeded();
    child.signalGroup(SIGTERM);
    if (!watch(child.pidfd(), streams, *capture, nowNanoseconds() + kGraceNanoseconds, false)) {
      child.signalGroup(SIGKILL);
      watch(child.pidfd(), streams, *capture, nowNanoseconds() + kSecondNanoseconds, false);
    }
    // What the child started may outlive it or ignore SIGTERM; it goes now, while the
    // unreaped child still holds the group's id.
    child.signalGroup(SIGKILL);
  }
  // The exit code or the ending signal's number; -1 when the wait itself failed.
  const std::optional<ProcessExit> exit = child.reap();
  result.status = exit && !exit->unknown ? exit->code : -1;
  watch(-1, streams, *capture, nowNanoseconds() + kSecondNanoseconds, false);
  capture->copyInto(result);
  if (streams.open()) drainInBackground(capture, std::move(streams));
  return result;
}

}  // namespace orvanel
