// The process side of the action-service client: launching, the end of a service, the
// restart back-off and the watchdog.
#include "app/hands/service_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "app/core/log/private_log_file.h"
#include "base/system_error.h"

namespace orvanel::app::hands {
namespace {

constexpr Duration kWatchdogPeriod = std::chrono::seconds(30);
// Lies between one and two watchdog periods: 30 s of silence still earns a ping, while 60 s, one
// whole unanswered ping, ends the service.
constexpr Duration kSilenceLimit = std::chrono::seconds(40);
constexpr Duration kKillDelay = std::chrono::seconds(3);
constexpr double kMaxBackoff = 30;

}  // namespace

ServiceSupervisor::ServiceSupervisor(Setup setup, std::weak_ptr<void> owner)
    : setup_(std::move(setup)),
      config_(*setup_.config),
      loop_(*setup_.loop),
      owner_(std::move(owner)),
      lastPong_(loop_.clock().monotonicNow()) {
  // Calling an empty std::function throws, so an unset trace becomes one that does nothing and
  // later calls need no check.
  if (!setup_.trace) setup_.trace = [](std::string_view) {};
}

ServiceSupervisor::~ServiceSupervisor() {
  // Only the repeating watchdog is cancelled here. A pending restart timer stays in the loop and
  // does nothing once the owner is gone.
  if (watchdog_ != 0) loop_.cancel(watchdog_);
}

std::optional<pid_t> ServiceSupervisor::servicePid() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

bool ServiceSupervisor::startHelper() {
  // The helper outlives a service restart, so it is launched again only after it has ended or
  // stop() has let go of it.
  if (helperProcess_ && helperProcess_->running()) return true;
  if (std::error_code error = prepareWorkingDirectory(config_)) {
    setup_.trace("Bundled helper could not start: " + error.message());
    return false;
  }
  ProcessSpec spec;
  spec.program = config_.orvanelExecutable();
  spec.arguments.push_back("serve");
  for (const std::string& argument : config_.helperArguments()) spec.arguments.push_back(argument);
  spec.environment = config_.processEnvironment();
  auto launched = setup_.launcher->launch(spec);
  if (!launched.ok()) {
    setup_.trace("Bundled helper could not start: " + launched.error());
    return false;
  }
  helperProcess_ = std::move(launched).value();
  // Reaped when its end is noticed; nothing else happens until the next start().
  helperProcess_->setOnExit([](ChildExit) {});
  return true;
}

void ServiceSupervisor::start() {
  stopped_ = false;
  if (process_) return;
  const std::string executable = config_.handsExecutable();
  // No restart is scheduled for a missing executable; the next start() looks for it again.
  if (::access(executable.c_str(), X_OK) != 0) {
    // Every request asks for a start: the missing service is said once, not at each.
    if (!missingSaid_) setup_.trace(config_.handsSetupMessage());
    missingSaid_ = true;
    return;
  }
  missingSaid_ = false;
  // A helper that cannot start ends the attempt without back-off, unlike the pipe and launch
  // failures below.
  if (config_.isRelease() && !startHelper()) return;

  // A failure here shows up as a failed launch in that folder.
  (void)prepareWorkingDirectory(config_);
  int input[2];
  int output[2];
  // Without O_CLOEXEC other children could inherit these ends, and a stray copy of a write end
  // would keep its reader from ever seeing end of file.
  if (::pipe2(input, O_CLOEXEC) != 0) {
    setup_.trace(lastErrnoMessage("hands failed to launch"));
    scheduleRestart();
    return;
  }
  // Each end is owned at once, so every early return closes it. The child's two ends also close
  // here when start() returns, leaving the service with the only copies.
  UniqueFd childInput(input[0]);
  UniqueFd parentInput(input[1]);
  if (::pipe2(output, O_CLOEXEC) != 0) {
    setup_.trace(lastErrnoMessage("hands failed to launch"));
    scheduleRestart();
    return;
  }
  UniqueFd parentOutput(output[0]);
  UniqueFd childOutput(output[1]);
  ::fcntl(parentInput.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(parentOutput.get(), F_SETFL, O_NONBLOCK);
  // Refused (a link, a FIFO, another user's file): the service's errors go to the null device.
  UniqueFd errors = openPrivateAppendFile(setup_.serviceLogPath);

  ProcessSpec spec;
  spec.program = executable;
  spec.arguments = {"hands"};
  spec.environment = config_.processEnvironment();
  if (setup_.appExecutable) spec.environment["CORVANTIS_APP_EXECUTABLE"] = *setup_.appExecutable;
  spec.workingDirectory = config_.repo();
  spec.standardInput = childInput.get();
  spec.standardOutput = childOutput.get();
  spec.standardError = errors.valid() ? errors.get() : -1;
  auto launched = setup_.launcher->launch(spec);
  if (!launched.ok()) {
    setup_.trace("hands failed to launch: " + launched.error());
    scheduleRestart();
    return;
  }
  // Set before onLaunched runs, so running() is already true for that callback.
  process_ = std::move(launched).value();
  onLaunched(std::move(parentInput), std::move(parentOutput));
  std::shared_ptr<ChildProcess> child = process_;
  std::weak_ptr<ChildProcess> weakChild = child;
  // The child is captured weakly because it owns this handler; a strong capture would be a cycle
  // that keeps it alive.
  child->setOnExit([owner = owner_, this, weakChild](ChildExit exit) {
    auto alive = owner.lock();
    auto ended = weakChild.lock();
    if (alive && ended) serviceEnded(ended, exit);
  });
  setup_.trace("hands started (pid " + std::to_string(child->pid()) + ")");
}

void ServiceSupervisor::stop() {
  stopped_ = true;
  // The process is kept until its exit is handled, so the last lines can still be drained and the
  // waiting side told.
  if (process_) process_->signal(SIGTERM);
  if (helperProcess_) {
    const std::string socket = config_.helperSocket();
    // Replaces the handler set at launch. It captures only the path, so the socket file is removed
    // even if the supervisor is gone by then.
    helperProcess_->setOnExit([socket](ChildExit) { ::unlink(socket.c_str()); });
    if (helperProcess_->running()) {
      helperProcess_->signal(SIGTERM);
    } else {
      ::unlink(socket.c_str());
    }
    helperProcess_.reset();
  }
}

void ServiceSupervisor::markReady() {
  ready_ = true;
  backoff_ = 1.0;
  setup_.trace("hands ready");
  startWatchdog();
}

void ServiceSupervisor::serviceEnded(const std::shared_ptr<ChildProcess>& child, ChildExit exit) {
  // A late exit of an earlier child must not clear the state of its successor.
  if (child != process_) return;
  onDraining();
  if (watchdog_ != 0) {
    loop_.cancel(watchdog_);
    watchdog_ = 0;
  }
  setup_.trace("hands exited (" + std::to_string(exit.number()) + ")");
  process_.reset();
  ready_ = false;
  onEnded();
  if (!stopped_) scheduleRestart();
}

void ServiceSupervisor::scheduleRestart() {
  const double delay = backoff_;
  // The delay is read before doubling, so failures in a row wait 1, 2, 4, 8, 16, 30 and 30 s: 16
  // doubled is 32, which is capped.
  backoff_ = backoff_ * 2 > kMaxBackoff ? kMaxBackoff : backoff_ * 2;
  loop_.runAfter(seconds(delay), [owner = owner_, this] {
    auto alive = owner.lock();
    // The timer is not cancelled by stop(), so the flag is looked at when it fires. If a service
    // was started meanwhile, start() returns early.
    if (alive && !stopped_) start();
  });
}

void ServiceSupervisor::startWatchdog() {
  if (watchdog_ != 0) loop_.cancel(watchdog_);
  // Readiness counts as a pong; otherwise silence would be measured from an earlier service or
  // from construction.
  lastPong_ = loop_.clock().monotonicNow();
  watchdog_ = loop_.runEvery(kWatchdogPeriod, [owner = owner_, this] {
    if (auto alive = owner.lock()) watchdogTick();
  });
}

void ServiceSupervisor::watchdogTick() {
  if (!process_) return;
  const Duration silence = loop_.clock().monotonicNow() - lastPong_;
  if (silence <= kSilenceLimit) {
    // The pong may come after the owner is gone; it then has nothing to refresh.
    ping([owner = owner_, this] {
      if (auto alive = owner.lock()) lastPong_ = loop_.clock().monotonicNow();
    });
    return;
  }
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
  setup_.trace("hands not answering for " + std::to_string(whole) + " s: restarting it");
  // The kill timer holds this very child, so it can't hit a replacement launched within the 3 s.
  std::shared_ptr<ChildProcess> child = process_;
  child->signal(SIGTERM);
  loop_.runAfter(kKillDelay, [child] {
    if (child->running()) child->signal(SIGKILL);
  });
}

}  // namespace orvanel::app::hands
