// posix_spawn with file actions for the streams and the working folder, then pidfd_open at
// once: from then on the child is named only by its pidfd.
#include "base/spawned_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvanel {
namespace {

// Owns the spawn attribute and file-action objects of one launch.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string errorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

int addStream(posix_spawn_file_actions_t* actions, int source, int target, int nullFlags) {
  if (source < 0)
    return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", nullFlags, 0);
  return ::posix_spawn_file_actions_adddup2(actions, source, target);
}

// Every error of setting up the launch, or 0.
int prepare(const SpawnSpec& spec, SpawnSetup& setup) {
  int rc = addStream(&setup.actions, spec.standardInput, STDIN_FILENO, O_RDONLY);
  if (rc == 0) rc = addStream(&setup.actions, spec.standardOutput, STDOUT_FILENO, O_WRONLY);
  if (rc == 0) rc = addStream(&setup.actions, spec.standardError, STDERR_FILENO, O_WRONLY);
  if (rc == 0 && spec.workingDirectory) {
    rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingDirectory->c_str());
  }
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The caller may ignore SIGPIPE or block SIGTERM; the child inherits neither.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attributes, 0);  // 0: its own id
  }
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attributes, flags);
  return rc;
}

}  // namespace

Result<SpawnedProcess> SpawnedProcess::spawn(const SpawnSpec& spec) {
  SpawnSetup setup;
  if (const int rc = prepare(spec, setup); rc != 0) return Error{errorText(rc)};

  std::vector<std::string> argvText;
  argvText.push_back(spec.program);
  argvText.insert(argvText.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [name, value] : spec.environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes,
                               argv.data(), envp.data());
  if (rc != 0) return Error{errorText(rc)};

  // pidfds are always opened close-on-exec.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // Without a pidfd the child can be neither watched nor signalled safely: end it now.
    // It is not reaped yet, so its id cannot have been reused and kill() is exact here.
    const int error = errno;
    ::kill(pid, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
    return Error{errorText(error)};
  }
  return SpawnedProcess(pid, std::move(pidfd), spec.ownProcessGroup);
}

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      ownProcessGroup_(other.ownProcessGroup_),
      reaped_(std::exchange(other.reaped_, true)) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
  if (this != &other) {
    if (!reaped_) tryReap();
    pid_ = other.pid_;
    pidfd_ = std::move(other.pidfd_);
    ownProcessGroup_ = other.ownProcessGroup_;
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

SpawnedProcess::~SpawnedProcess() {
  if (!reaped_) tryReap();
}

bool SpawnedProcess::signal(int signal) {
  if (reaped_) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0) == 0;
}

bool SpawnedProcess::signalGroup(int signal) {
  // No pidfd names a group on this kernel; the unreaped child keeps its id from reuse.
  if (reaped_ || !ownProcessGroup_) return false;
  return ::kill(-pid_, signal) == 0;
}

std::optional<ProcessExit> SpawnedProcess::tryReap() { return wait(WEXITED | WNOHANG); }

std::optional<ProcessExit> SpawnedProcess::reap() { return wait(WEXITED); }

std::optional<ProcessExit> SpawnedProcess::wait(int options) {
  if (reaped_) return std::nullopt;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, options);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == 0) return std::nullopt;  // still running
  reaped_ = true;
  ProcessExit exit;
  if (rc != 0) {
    exit.unknown = true;
    return exit;
  }
  exit.signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
  exit.code = info.si_status;
  return exit;
}

}  // namespace orvanel
