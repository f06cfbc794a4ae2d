// A helper program of the desktop tests (a Python script under tests/peers/) with pipes on
// its standard streams: commands go in as lines, and its lines come out within a bound.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/spawned_process.h"
#include "base/unique_fd.h"

namespace orvanel::platform::desktop_testing {

class PipedPeer {
 public:
  // Starts tests/peers/`script` with python3. Its environment is the variables of this
  // process named in `inherited` (those that are set), then `extra`. Nothing when it
  // cannot be started.
  static std::unique_ptr<PipedPeer> start(const std::string& script, const std::vector<std::string>& inherited,
                                          const std::map<std::string, std::string>& extra = {}) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return nullptr;
    }
    auto peer = std::unique_ptr<PipedPeer>(new PipedPeer);
    peer->input_ = UniqueFd(toChild[1]);
    peer->output_ = UniqueFd(fromChild[0]);
    SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    const char* source = std::getenv("ORVANEL_SOURCE_DIR");
    spec.arguments = {std::string(source != nullptr ? source : ".") + "/tests/peers/" + script};
    for (const std::string& name : inherited) {
      if (const char* value = std::getenv(name.c_str())) spec.environment[name] = value;
    }
    for (const auto& [name, value] : extra) spec.environment[name] = value;
    spec.standardInput = toChild[0];
    spec.standardOutput = fromChild[1];
    Result<SpawnedProcess> process = SpawnedProcess::spawn(spec);
    close(toChild[0]);
    close(fromChild[1]);
    if (!process.ok()) return nullptr;
    peer->process_.emplace(std::move(process).value());
    return peer;
  }

  // Closes the peer's input; a peer still running is continued (it may have been stopped),
  // ended and reaped.
  ~PipedPeer() {
    input_ = UniqueFd();
    if (process_ && process_->running()) {
      process_->signal(SIGCONT);
      process_->signal(SIGTERM);
      process_->reap();
    }
  }
  PipedPeer(const PipedPeer&) = delete;
  PipedPeer& operator=(const PipedPeer&) = delete;

  pid_t pid() const { return process_->pid(); }
  SpawnedProcess& process() { return *process_; }

  // Writes `command` and a line feed; whether all of it went.
  bool tell(const std::string& command) {
    const std::string text = command + "\n";
    return write(input_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line the peer prints, or nothing when it printed no whole line within
  // `patienceMs` of the clock or closed its output.
  std::optional<std::string> line(int patienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (true) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string next = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return next;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{output_.get(), POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[512];
      const ssize_t got = read(output_.get(), chunk, sizeof(chunk));
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Reads lines until one equals `wanted`, within `patienceMs` of the clock in all however
  // much else the peer says first, handing each line read (the wanted one too) to `seen`.
  // False when it never came.
  bool lineUntil(const std::string& wanted, int patienceMs,
                 const std::function<void(const std::string&)>& seen = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      const std::optional<std::string> next =
          left.count() > 0 ? line(static_cast<int>(left.count())) : std::nullopt;
      if (!next) return false;
      if (seen) seen(*next);
      if (*next == wanted) return true;
    }
  }

 private:
  PipedPeer() = default;
  UniqueFd input_;
  UniqueFd output_;
  std::optional<SpawnedProcess> process_;
  std::string buffered_;
};

}  // namespace orvanel::platform::desktop_testing
