// ProcessLauncher: starts child programs and reports their end on the main loop.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "base/spawned_process.h"

namespace orvanel::app {

// How a child ended: its exit code after a normal exit, else the number of the signal that
// killed it.
struct ChildExit {
  bool signaled = false;
  int code = 0;
  // The exit code, or the signal number for a death by signal.
  int number() const { return code; }
};

// What to start: program, arguments, exactly the child's environment, working folder and
// standard streams (see SpawnSpec).
using ProcessSpec = SpawnSpec;

// One started child. Owned by whoever launched it; dropping the handle neither signals nor
// forgets the child: it is still reaped when it ends.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t pid() const = 0;
  // False once the child's end has been noticed and it was reaped.
  virtual bool running() const = 0;
  // Sends `signal` to exactly this child, never to a process that reused its id. False
  // when the child has ended or the signal could not be sent.
  virtual bool signal(int signal) = 0;
  // Called once on the loop thread when the child's end is noticed (after it was reaped).
  // Replaces any earlier handler; set on the loop thread.
  virtual void setOnExit(std::function<void(ChildExit)> handler) = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program. Fails with the platform's error text (for example "No such file
  // or directory") when it cannot be started.
  virtual Result<std::shared_ptr<ChildProcess>> launch(const ProcessSpec& spec) = 0;
};

}  // namespace orvanel::app
