// SpawnedProcess: one child program started with posix_spawn and owned through its pidfd,
// so that it is watched, signalled and reaped without ever naming a reused process id.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel {

// What to start.
struct SpawnSpec {
  std::string program;                 // absolute path; never looked up in PATH, no shell
  std::vector<std::string> arguments;  // without the program itself
  Environment environment;             // exactly the child's environment
  std::optional<std::string> workingDirectory;
  // The child's standard streams; -1 means the null device. They are only duplicated into
  // the child; the caller keeps ownership.
  int standardInput = -1;
  int standardOutput = -1;
  int standardError = -1;
  // The child leads a new process group of its own, so that it and what it starts can be
  // signalled together (signalGroup) and a terminal's signals for the caller's group do
  // not reach it.
  bool ownProcessGroup = false;
};

// How a child ended.
struct ProcessExit {
  bool signaled = false;  // ended by a signal
  int code = 0;           // the exit code, or the number of the signal that ended it
  bool unknown = false;   // waiting failed: the child is gone but how it ended is not known
};

class SpawnedProcess {
 public:
  // Starts the program with default dispositions for every signal, an empty signal mask
  // and no descriptor but its three standard streams. Fails, with nothing left running,
  // with the platform's error text (for example "No such file or directory") when the
  // program cannot be started or its pidfd cannot be opened.
  static Result<SpawnedProcess> spawn(const SpawnSpec& spec);

  SpawnedProcess(SpawnedProcess&& other) noexcept;
  SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;
  // Never signals or waits: a child that has already ended is reaped, one still running is
  // left to run.
  ~SpawnedProcess();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended (for poll or a main loop); -1 after a move.
  int pidfd() const { return pidfd_.get(); }
  // False once the child has been reaped.
  bool running() const { return !reaped_; }

  // Sends `signal` to exactly this child. False once it has been reaped or when the signal
  // could not be sent.
  bool signal(int signal);
  // Sends `signal` to every process of the child's own group: the child and whatever it
  // started that has not left the group, including what outlived the child's end. Only for
  // a child started with ownProcessGroup, and only until it is reaped (until then its id
  // names the group exactly); false otherwise or when the signal could not be sent.
  bool signalGroup(int signal);

  // Reaps the child if it has ended, without blocking; nothing while it still runs or once
  // it has been reaped.
  std::optional<ProcessExit> tryReap();
  // Waits for the child's end and reaps it; nothing when it was reaped already.
  std::optional<ProcessExit> reap();

 private:
  SpawnedProcess(pid_t pid, UniqueFd pidfd, bool ownProcessGroup)
      : pid_(pid), pidfd_(std::move(pidfd)), ownProcessGroup_(ownProcessGroup) {}
  std::optional<ProcessExit> wait(int options);

  pid_t pid_ = 0;
  UniqueFd pidfd_;
  bool ownProcessGroup_ = false;
  bool reaped_ = false;
};

}  // namespace orvanel
