// One child, two pipes and a pidfd watched together with ppoll on the calling thread. The
// capture is shared with a background reader only when a pipe outlives the call.
#include "engine/local_tools/bounded_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

extern char** environ;

namespace orvanel::engine {
namespace {

constexpr std::size_t kChunkBytes = 65'536;
constexpr std::int64_t kSliceNanoseconds = 10'000'000;
constexpr std::int64_t kGraceNanoseconds = 500'000'000;
constexpr std::int64_t kSecondNanoseconds = 1'000'000'000;

std::int64_t nowNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecondNanoseconds + now.tv_nsec;
}

std::string errorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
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
    char chunk[kChunkBytes];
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

bool sendSignal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// The termination status: the exit code, or the number of the signal that ended the child.
std::int32_t reap(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0) {
    if (errno != EINTR) return -1;
  }
  return info.si_status;
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> BoundedProcess::childEnvironment(
    const std::vector<std::string>& environment) {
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
  std::vector<std::string> child;
  for (const std::string& entry : environment) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    const bool replaced =
        std::any_of(kSet.begin(), kSet.end(), [&](const auto& pair) { return pair.first == name; });
    const bool removed = std::find(kRemoved.begin(), kRemoved.end(), name) != kRemoved.end() ||
                         startsWith(name, "GIT_CONFIG_KEY_") ||
                         startsWith(name, "GIT_CONFIG_VALUE_");
    if (!replaced && !removed) child.push_back(entry);
  }
  for (const auto& [name, value] : kSet)
    child.push_back(std::string(name) + "=" + std::string(value));
  return child;
}

Result<BoundedProcessResult> BoundedProcess::run(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::int64_t timeoutMilliseconds,
                                                 std::int64_t maximumOutputBytes) {
  auto capture = std::make_shared<Capture>(maximumOutputBytes);
  int outputPipe[2];
  int errorPipe[2];
  if (::pipe2(outputPipe, O_CLOEXEC) != 0) return Error{errorText(errno)};
  UniqueFd outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return Error{errorText(errno)};
  UniqueFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), outputWrite.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), errorWrite.get(), STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // A service thread may ignore SIGPIPE or block SIGTERM; the child inherits neither.
  SpawnAttributes attributes;
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> ownEnvironment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    ownEnvironment.emplace_back(*entry);
  }
  const std::vector<std::string> environment = childEnvironment(ownEnvironment);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawnError = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(),
                                       argv.data(), envp.data());
  if (spawnError != 0) return Error{errorText(spawnError)};
  // From here on only the child and what it starts hold the write ends.
  outputWrite.reset();
  errorWrite.reset();
  Streams streams{{std::move(outputRead), std::move(errorRead)}};

  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // Not yet reaped, so the id cannot have been reused: kill() is still exact here.
    const int openError = errno;
    ::kill(pid, SIGKILL);
    reap(pid);
    return Error{errorText(openError)};
  }

  BoundedProcessResult result;
  const std::int64_t deadline =
      nowNanoseconds() + std::max<std::int64_t>(0, timeoutMilliseconds) * 1'000'000;
  bool exited = false;
  do {
    exited = watch(pidfd.get(), streams, *capture, nowNanoseconds() + kSliceNanoseconds, true);
    if (exited || capture->exceeded()) break;
  } while (deadline >= nowNanoseconds());
  if (!exited) {
    result.timedOut = !capture->exceeded();
    sendSignal(pidfd.get(), SIGTERM);
    if (!watch(pidfd.get(), streams, *capture, nowNanoseconds() + kGraceNanoseconds, false)) {
      sendSignal(pidfd.get(), SIGKILL);
      watch(pidfd.get(), streams, *capture, nowNanoseconds() + kSecondNanoseconds, false);
    }
  }
  result.status = reap(pid);
  watch(-1, streams, *capture, nowNanoseconds() + kSecondNanoseconds, false);
  capture->copyInto(result);
  if (streams.open()) drainInBackground(capture, std::move(streams));
  return result;
}

}  // namespace orvanel::engine
