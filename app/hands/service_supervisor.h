// ServiceSupervisor: starts the action service (and, in a release build, first the
// launcher's private engine service), hands the new service's pipes on, notices its end,
// starts it again with back-off, and pings it under a watchdog once it is ready, ending it
// when it stops answering. It reads and writes no lines itself.
//
// Everything runs on the loop thread. Every timer and exit handler holds the owner given
// at creation weakly and keeps it alive while it runs; the owner must own the supervisor.
// The process must ignore SIGPIPE.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/core/paths/config.h"
#include "app/core/process/process_launcher.h"
#include "base/unique_fd.h"

namespace orvanel::app::hands {

class ServiceSupervisor final {
 public:
  struct Setup {
    const Config* config = nullptr;       // must outlive the supervisor
    MainLoop* loop = nullptr;             // must outlive the supervisor
    ProcessLauncher* launcher = nullptr;  // must outlive the supervisor
    Trace trace;
    // The service's standard error, appended to; empty: the null device.
    std::string serviceLogPath;
    std::optional<std::string> appExecutable;  // CORVANTIS_APP_EXECUTABLE, when known
  };

  // Starts nothing. `owner` is held weakly (see above).
  ServiceSupervisor(Setup setup, std::weak_ptr<void> owner);
  ~ServiceSupervisor();
  ServiceSupervisor(const ServiceSupervisor&) = delete;
  ServiceSupervisor& operator=(const ServiceSupervisor&) = delete;

  // A service was launched: the write end of its input and the read end of its output,
  // both non-blocking.
  std::function<void(UniqueFd input, UniqueFd output)> onLaunched = [](UniqueFd, UniqueFd) {};
  // The current service ended: first `onDraining` while its streams are still open (to
  // take the lines it wrote last), then `onEnded` once it is forgotten and not ready.
  std::function<void()> onDraining = [] {};
  std::function<void()> onEnded = [] {};
  // A watchdog ping; `pong` is to be called when the service answers "pong".
  std::function<void(std::function<void()> pong)> ping = [](std::function<void()>) {};

  // Clears the stopped flag and, when no service process is held, starts one. A service
  // that is not installed is traced with the setup message once, until it is found again.
  void start();
  // Sends SIGTERM to the service and the launcher service; no restart follows until the
  // next start().
  void stop();
  // The service said it is ready: resets the back-off and starts the watchdog anew.
  void markReady();

  bool ready() const { return ready_; }
  // True while a service process is held (from its launch until its end is handled).
  bool running() const { return process_ != nullptr; }
  const std::string& serviceLogPath() const { return setup_.serviceLogPath; }
  std::shared_ptr<ChildProcess> serviceProcess() const { return process_; }
  std::shared_ptr<ChildProcess> helperProcess() const { return helperProcess_; }
  std::optional<pid_t> servicePid() const;

 private:
  bool startHelper();
  void serviceEnded(const std::shared_ptr<ChildProcess>& child, ChildExit exit);
  void scheduleRestart();
  void startWatchdog();
  void watchdogTick();

  Setup setup_;
  const Config& config_;
  MainLoop& loop_;
  std::weak_ptr<void> owner_;

  std::shared_ptr<ChildProcess> helperProcess_;
  std::shared_ptr<ChildProcess> process_;
  double backoff_ = 1.0;
  bool stopped_ = false;
  bool ready_ = false;
  bool missingSaid_ = false;
  TaskId watchdog_ = 0;
  MonotonicTime lastPong_;
};

}  // namespace orvanel::app::hands
