// posix_spawn with file actions for the streams and the working folder, then pidfd_open
// at once so the child can be watched and signalled without ever naming a reused id.
#include "app/core/process/spawn_process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// This glibc's header declares the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace orvanel::app {
namespace {

class SpawnedChild final : public ChildProcess, public std::enable_shared_from_this<SpawnedChild> {
 public:
  SpawnedChild(MainLoop& loop, pid_t pid, UniqueFd pidfd) : loop_(loop), pid_(pid), pidfd_(std::move(pidfd)) {}
  // The watch holds the child until it is reaped, so a dropped handle still gets reaped.
  void watch() {
    auto self = shared_from_this();
    watch_ = loop_.watchFd(pidfd_.get(), FdEvent::kReadable, [self] { self->reap(); });
  }

  pid_t pid() const override { return pid_; }
  bool running() const override { return !reaped_; }

  bool signal(int number) override {
    if (reaped_) return false;
    return ::pidfd_send_signal(pidfd_.get(), number, nullptr, 0) == 0;
  }

  void setOnExit(std::function<void(ChildExit)> handler) override { onExit_ = std::move(handler); }

 private:
  void reap() {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && info.si_pid == 0) return;  // not ended yet
    loop_.cancel(watch_);
    watch_ = 0;
    reaped_ = true;
    ChildExit exit;
    if (rc == 0) {
      exit.signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
      exit.code = info.si_status;
    }
    // Keep the child alive while its handler runs; the handler may drop the last owner.
    auto self = shared_from_this();
    if (auto handler = std::move(onExit_)) handler(exit);
  }

  MainLoop& loop_;
  pid_t pid_;
  UniqueFd pidfd_;
  TaskId watch_ = 0;
  bool reaped_ = false;
  std::function<void(ChildExit)> onExit_;
};

// Owns the spawn attribute and file-action objects for one launch.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string errorText(int error) { return std::strerror(error); }

int addStream(posix_spawn_file_actions_t* actions, int source, int target, int nullFlags) {
  if (source < 0) return posix_spawn_file_actions_addopen(actions, target, "/dev/null", nullFlags, 0);
  return posix_spawn_file_actions_adddup2(actions, source, target);
}

}  // namespace

Result<std::shared_ptr<ChildProcess>> SpawnProcessLauncher::launch(const ProcessSpec& spec) {
  SpawnSetup setup;
  int rc = addStream(&setup.actions, spec.standardInput, 0, O_RDONLY);
  if (rc == 0) rc = addStream(&setup.actions, spec.standardOutput, 1, O_WRONLY);
  if (rc == 0) rc = addStream(&setup.actions, spec.standardError, 2, O_WRONLY);
  if (rc == 0 && spec.workingDirectory) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingDirectory->c_str());
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return Error{errorText(rc)};

  std::vector<std::string> argvText;
  argvText.push_back(spec.program);
  argvText.insert(argvText.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [key, value] : spec.environment) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  rc = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) return Error{errorText(rc)};

  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.valid()) {
    // Without a pidfd the child can be neither watched nor signalled safely: end it now.
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error{errorText(error)};
  }
  ::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  auto child = std::make_shared<SpawnedChild>(loop_, pid, std::move(pidfd));
  child->watch();
  return std::shared_ptr<ChildProcess>(child);
}

}  // namespace orvanel::app
