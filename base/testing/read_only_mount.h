// A folder seen read-only by one child process: the child enters a mount namespace of its
// own and mounts the folder over itself read-only, so that only it meets a real read-only
// file system (EROFS) while the test and every other process keep writing there.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace orvanel::test_support {

// Runs `say` in a child that sees `folder` read-only and answers the text it returned;
// nothing when the system refuses the child a mount namespace (a test then skips).
inline std::optional<std::string> textWithFolderReadOnly(const std::string& folder,
                                                         const std::function<std::string()>& say) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe[0]);
    // Status 3: no namespace to be had here.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::_exit(3);
    }
    const std::string text = say();
    ::_exit(::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "(child failed)";
  if (WEXITSTATUS(status) == 3) return std::nullopt;
  if (WEXITSTATUS(status) != 0) return "(child failed)";
  return text;
}

}  // namespace orvanel::test_support
