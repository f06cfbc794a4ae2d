// What a forked child wrote: for tests that must act as another user or inside a mount
// namespace of their own without changing the test process itself.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orvanel::test_support {

struct ChildText {
  std::string text;  // everything the child wrote to its descriptor
  int status = -1;   // the child's exit status; -1 when it could not start or did not exit
};

// Forks a child that runs `body` with the writing end of a pipe and exits with the status
// `body` returns; answers what it wrote and that status, once the child has ended.
inline ChildText runInChild(const std::function<int(int fd)>& body) {
  ChildText result;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return result;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    return result;
  }
  if (child == 0) {
    ::close(pipe[0]);
    ::_exit(body(pipe[1]));
  }
  ::close(pipe[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Writes all of `text` to `fd`; answers 0 when it did, 1 otherwise (a child's exit status).
inline int writeChildText(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

}  // namespace orvanel::test_support
