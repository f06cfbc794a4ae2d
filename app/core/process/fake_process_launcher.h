// FakeProcessLauncher: a ProcessLauncher for tests that starts nothing. Each launch is
// recorded with its ProcessSpec and hands the test the other ends of the child's streams, so the
// test plays the child: it reads what was written to the child's standard input, writes
// the child's output, and ends the child when it chooses.
#pragma once

#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/core/process/process_launcher.h"
#include "base/unique_fd.h"

namespace orvanel::app {

class FakeChild final : public ChildProcess {
 public:
  FakeChild(MainLoop& loop, pid_t pid) : loop_(loop), pid_(pid) {}
  pid_t pid() const override { return pid_; }
  bool running() const override { return running_; }
  // Records the signal. SIGKILL, and SIGTERM unless `ignoreTerm`, end the child by it.
  bool signal(int number) override;
  void setOnExit(std::function<void(ChildExit)> handler) override { onExit_ = std::move(handler); }

  // Ends the child: it stops running at once and its end is reported on the next turn
  // of the loop.
  void end(ChildExit exit);

  bool ignoreTerm = false;
  std::vector<int> signals;

 private:
  MainLoop& loop_;
  pid_t pid_;
  bool running_ = true;
  std::function<void(ChildExit)> onExit_;
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  struct Launch {
    ProcessSpec spec;
    std::shared_ptr<FakeChild> child;
    UniqueFd input;   // reads what the parent wrote to the child's standard input
    UniqueFd output;  // writes what the child prints on its standard output
  };

  // `loop` must outlive the launcher.
  explicit FakeProcessLauncher(MainLoop& loop) : loop_(loop) {}
  Result<std::shared_ptr<ChildProcess>> launch(const ProcessSpec& spec) override;

  // The next launch fails with this error text.
  void failNextLaunch(std::string error) { nextFailure_ = std::move(error); }

  std::vector<Launch> launches;

 private:
  MainLoop& loop_;
  std::string nextFailure_;
  pid_t nextPid_ = 1000;
};

}  // namespace orvanel::app
