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

namespace orvanel::app {

// How a child ended: its exit code after a normal exit, else the number of the signal that
// killed it.
struct ChildExit {
  bool signaled = false;
  int code = 0;
  // The exit code, or the signal number for a death by signal.
  int number() const { return code; }
};

struct ProcessSpec {
  std::string program;                    // absolute path; never looked up in PATH
  std::vector<std::string> arguments;     // without the program itself
  Environment environment;                // exactly the child's environment
  std::optional<std::string> workingDirectory;
  // The child's standard streams; -1 means the null device. The launcher only duplicates
  // them into the child; the caller keeps ownership.
  int standardInput = -1;
  int standardOutput = -1;
  int standardError = -1;
};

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
