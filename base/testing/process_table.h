// What the process table says about processes a test started: whether one still runs and
// which processes of a group are left. Read fresh from /proc on every call.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvanel::test_support {

// The state letter and process group of `pid` from /proc/PID/stat; state 0 when the
// process is gone, including when it goes between opening the file and reading it (the read
// then fails with ESRCH, which a stream would throw for).
struct ProcessState {
  char state = 0;
  pid_t group = 0;
};

inline ProcessState processState(pid_t pid) {
  const int descriptor = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(),
                                O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  char buffer[1024];
  const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
  ::close(descriptor);
  if (count <= 0) return {};
  const std::string text(buffer, static_cast<std::size_t>(count));
  // The name in parentheses may hold blanks; the fields after its last ")" do not.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  ProcessState state;
  pid_t parent = 0;
  fields >> state.state >> parent >> state.group;
  return fields ? state : ProcessState{};
}

// True while `pid` exists and has not ended (a zombie has ended).
inline bool isRunning(pid_t pid) {
  const char state = processState(pid).state;
  return state != 0 && state != 'Z' && state != 'X';
}

// The processes of group `group` that have not ended.
inline std::vector<pid_t> runningMembersOfGroup(pid_t group) {
  std::vector<pid_t> members;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (proc == nullptr) return members;
  while (const dirent* entry = ::readdir(proc.get())) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && processState(pid).group == group && isRunning(pid)) members.push_back(pid);
  }
  return members;
}

}  // namespace orvanel::test_support
