// The engine's screenshot for teaching, waited for with a deadline on the worker thread.
#include "app/teach/teach_screenshot.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/spawned_process.h"

namespace orvanel::app {
namespace {

// Polls are cut into short slices so that a clock running faster than real time (the
// probe's speed) is noticed.
constexpr int kSliceMilliseconds = 20;
constexpr double kKillAfterTermSeconds = 0.5;

bool holds(const std::shared_ptr<const std::atomic<bool>>& flag) { return flag && flag->load(); }

// Waits on the child's pidfd until it ends, `deadline` of `clock` passes, `abandoned` holds
// or `wanted` answers false; true when it ended.
bool waitUntil(const SpawnedProcess& child, const Clock& clock, MonotonicTime deadline,
               const std::shared_ptr<const std::atomic<bool>>& abandoned = nullptr,
               const TeachShotWanted& wanted = nullptr) {
  for (;;) {
    const MonotonicTime now = clock.monotonicNow();
    if (now >= deadline || holds(abandoned) || (wanted && !wanted())) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd watched{child.pidfd(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::clamp<long long>(left, 1, kSliceMilliseconds)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The trace of failed screenshots: each cause once, however many frames fail for it in a
// row, so a launcher that is missing is said once, not at every frame.
class FailureReport {
 public:
  explicit FailureReport(Trace trace) : trace_(std::move(trace)) {}

  TeachShot report(const std::string& cause) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (cause != lastCause_ && trace_) trace_("teach screenshot failed: " + cause);
    lastCause_ = cause;
    return TeachShot::kFailed;
  }
  void taken() {
    const std::lock_guard<std::mutex> hold(mutex_);
    lastCause_.clear();
  }

 private:
  const Trace trace_;
  std::mutex mutex_;
  std::string lastCause_;
};

}  // namespace

TeachScreenshotCommand teachScreenshotCommand(const Config& config) {
  return TeachScreenshotCommand{config.orvanelExecutable(), config.helperArguments(), config.processEnvironment()};
}

TeachScreenshot teachEngineScreenshot(TeachScreenshotCommand command, const Clock& clock, Trace trace) {
  auto failed = std::make_shared<FailureReport>(trace);
  return [command = std::move(command), &clock, trace = std::move(trace), failed](const std::string& path,
                                                                                 const TeachShotWanted& wanted) {
    if (wanted && !wanted()) return TeachShot::kCut;
    SpawnSpec spec;
    spec.ownProcessGroup = true;
    spec.program = command.executable;
    spec.arguments = {"capture", "--output", path};
    spec.arguments.insert(spec.arguments.end(), command.helperArguments.begin(), command.helperArguments.end());
    spec.environment = command.environment;
    if (holds(command.abandoned)) return TeachShot::kFailed;
    Result<SpawnedProcess> spawned = SpawnedProcess::spawn(spec);
    if (!spawned.ok()) return failed->report("cannot start " + command.executable + ": " + spawned.error());
    SpawnedProcess& child = spawned.value();
    if (!waitUntil(child, clock, clock.monotonicNow() + seconds(command.limitSeconds), command.abandoned,
                   wanted)) {
      const bool abandoned = holds(command.abandoned);
      if (abandoned || (wanted && !wanted())) {
        // Nobody waits for this picture any more: the child ends now, not at its limit.
        (void)child.signalGroup(SIGKILL);
        (void)child.reap();
        return abandoned ? TeachShot::kFailed : TeachShot::kCut;
      }
      (void)child.signalGroup(SIGTERM);
      (void)waitUntil(child, clock, clock.monotonicNow() + seconds(kKillAfterTermSeconds));
      // Until the child is reaped its id still names the group: what it started and what
      // outlived the TERM end here too.
      (void)child.signalGroup(SIGKILL);
      (void)child.reap();
      if (trace) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", command.limitSeconds);
        trace(std::string("teach screenshot timed out after ") + limit + " s");
      }
      return TeachShot::kTimedOut;
    }
    const std::optional<ProcessExit> exit = child.reap();
    if (!exit || exit->unknown) return failed->report(command.executable + " ended, and how is not known");
    if (exit->signaled) return failed->report(command.executable + " was ended by signal " + std::to_string(exit->code));
    if (exit->code != 0) return failed->report(command.executable + " exited with status " + std::to_string(exit->code));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return failed->report(command.executable + " exited 0 but left no picture file");
    }
    failed->taken();
    return TeachShot::kTaken;
  };
}

}  // namespace orvanel::app
