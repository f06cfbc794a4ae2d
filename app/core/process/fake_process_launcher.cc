// Children played by the test: their streams are duplicates of the pipe ends the parent
// passed, and their end is posted on the loop like a real one.
#include "app/core/process/fake_process_launcher.h"

#include <fcntl.h>
#include <signal.h>

namespace orvanel::app {

bool FakeChild::signal(int number) {
  if (!running_) return false;
  signals.push_back(number);
  if (number == SIGKILL || (number == SIGTERM && !ignoreTerm)) end(ChildExit{true, number});
  return true;
}

void FakeChild::end(ChildExit exit) {
  if (!running_) return;
  running_ = false;
  loop_.post([this, exit] {
    if (auto handler = std::move(onExit_)) handler(exit);
  });
}

Result<std::shared_ptr<ChildProcess>> FakeProcessLauncher::launch(const ProcessSpec& spec) {
  if (!nextFailure_.empty()) return Error{std::exchange(nextFailure_, {})};
  Launch launch;
  launch.spec = spec;
  launch.child = std::make_shared<FakeChild>(loop_, nextPid_++);
  if (spec.standardInput >= 0) launch.input.reset(::fcntl(spec.standardInput, F_DUPFD_CLOEXEC, 3));
  if (spec.standardOutput >= 0) launch.output.reset(::fcntl(spec.standardOutput, F_DUPFD_CLOEXEC, 3));
  auto child = launch.child;
  launches.push_back(std::move(launch));
  return std::shared_ptr<ChildProcess>(child);
}

}  // namespace orvanel::app
