// The recognition child: started with posix_spawn, watched through its pidfd and a pipe
// with poll against a monotonic deadline, always reaped.
#include "app/screen/screen_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "app/screen/grapheme_cut.h"
#include "base/json_reader.h"
#include "base/spawned_process.h"
#include "base/unique_fd.h"

namespace orvanel::app::screen {
namespace {

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int millisecondsUntil(double deadline) {
  const double left = deadline - monotonicSeconds();
  if (left <= 0) return 0;
  return static_cast<int>(std::ceil(left * 1000.0));
}

// Waits until the child has ended or the deadline passes; true when it ended.
bool waitForEnd(const SpawnedProcess& child, double deadline) {
  while (true) {
    pollfd watch{child.pidfd(), POLLIN, 0};
    const int ready = poll(&watch, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Ends a child that overstayed: SIGTERM, SIGKILL `grace` later when it still runs, then
// reaps it.
void stopChild(SpawnedProcess& child, double grace) {
  child.signal(SIGTERM);
  if (!waitForEnd(child, monotonicSeconds() + grace)) child.signal(SIGKILL);
  child.reap();
}

}  // namespace

bool OCRPolicy::needed(const std::string& app, const std::string& window, long long visibleCount,
                       double now) {
  if (visibleCount >= 500 && app == lastApp && window == lastWindow && now - lastTime < 30)
    return false;
  lastApp = app;
  lastWindow = window;
  lastTime = now;
  return true;
}

std::optional<std::string> recognizedText(const std::string& output) {
  const Result<Json> parsed = parseJsonDocument(output);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const Json* matches = jsonMember(parsed.value(), "matches");
  if (matches == nullptr || !matches->is_array()) return std::nullopt;
  std::string text;
  bool first = true;
  for (const Json& match : *matches) {
    if (!match.is_object()) return std::nullopt;
    const Json* found = jsonMember(match, "text");
    if (found == nullptr || !found->is_string()) continue;
    if (!first) text += '\n';
    text += found->get<std::string>();
    first = false;
  }
  return graphemePrefix(text, 16000);
}

std::optional<std::string> screenText(const ScreenTextCommand& command) {
  if (command.launcher.empty()) return std::nullopt;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  SpawnSpec spec;
  spec.program = command.launcher;
  spec.arguments = {"read-text", "--limit", "250"};
  spec.arguments.insert(spec.arguments.end(), command.helperArguments.begin(),
                        command.helperArguments.end());
  spec.environment = command.environment;
  spec.standardOutput = writeEnd.get();
  Result<SpawnedProcess> started = SpawnedProcess::spawn(spec);
  writeEnd.reset();
  if (!started.ok()) return std::nullopt;
  SpawnedProcess child = std::move(started).value();

  const double deadline = monotonicSeconds() + command.timeout;
  std::string output;
  bool closed = false;
  bool ended = false;
  double drainDeadline = deadline;
  while (!closed) {
    // Until the child ends, wait for it and its output against the time-out; afterwards
    // only for the output, against the drain time.
    pollfd watches[2] = {{readEnd.get(), POLLIN, 0}, {child.pidfd(), POLLIN, 0}};
    const int ready = poll(watches, ended ? 1 : 2, millisecondsUntil(drainDeadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!ended && (watches[1].revents & POLLIN) != 0) {
      ended = true;
      drainDeadline = monotonicSeconds() + command.drain;
    }
    if ((watches[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        closed = true;
      } else {
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.size() > kScreenTextOutputLimit) break;
      }
    }
  }
  if (!ended && !closed) {
    // Out of time, or too much output, while the child still runs.
    stopChild(child, command.drain);
    return std::nullopt;
  }
  if (!ended) {
    // The output closed first: the child gets what is left of the time-out to end.
    if (!waitForEnd(child, deadline)) {
      stopChild(child, command.drain);
      return std::nullopt;
    }
  }
  const std::optional<ProcessExit> exit = child.reap();
  if (!closed || output.size() > kScreenTextOutputLimit) return std::nullopt;
  if (!exit || exit->unknown || exit->signaled || exit->code != 0) return std::nullopt;
  return recognizedText(output);
}

}  // namespace orvanel::app::screen
