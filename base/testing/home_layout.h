// Homes laid out for the tests of folder walks: folders of the walking user, another user's
// folders and links below a scratch folder, and a way to walk them as that user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/testing/child_text.h"
#include "base/testing/temp_directory.h"

namespace orvanel::test_support {

inline constexpr uid_t kWalkingNobody = 65534;

// The user the layouts are about: nobody when the test runs as root, so that root's folders
// are another user's and a folder of mode 0711 keeps its listing from the user.
inline uid_t walkingUser() { return ::geteuid() == 0 ? kWalkingNobody : ::geteuid(); }

// Runs `walk` as walkingUser() and answers the errno it returned (0 for success).
inline int asWalkingUser(const std::function<int()>& walk) {
  if (::geteuid() != 0) return walk();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kWalkingNobody) != 0 || ::setuid(kWalkingNobody) != 0) ::_exit(250);
    ::_exit(walk());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `say` as walkingUser() and answers the text it returned.
inline std::string textAsWalkingUser(const std::function<std::string()>& say) {
  if (::geteuid() != 0) return say();
  const ChildText child = runInChild([&](int fd) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kWalkingNobody) != 0 || ::setuid(kWalkingNobody) != 0) return 250;
    return writeChildText(fd, say());
  });
  return child.status == 0 ? child.text : "(child failed)";
}

// A home and its folders made under a scratch folder every user may pass through.
class HomeLayout {
 public:
  HomeLayout() { ::chmod(scratch_.path().c_str(), 0755); }

  // Makes `relative` a folder of the layout's user with `mode`, its parents too.
  std::string own(const std::string& relative, mode_t mode = 0700) {
    std::string reached = scratch_.path();
    for (const std::filesystem::path& part : std::filesystem::path(relative)) {
      reached += "/" + part.string();
      if (!std::filesystem::exists(std::filesystem::symlink_status(reached))) {
        std::filesystem::create_directory(reached);
        chownToUser(reached);
        ::chmod(reached.c_str(), 0755);
      }
    }
    ::chmod(reached.c_str(), mode);
    return reached;
  }
  // Makes `relative` a folder of root's (another user's, when the test runs as root).
  std::string foreign(const std::string& relative, mode_t mode) {
    const std::string made = scratch_.folder(relative);
    ::chmod(made.c_str(), mode);
    return made;
  }
  std::string link(const std::string& target, const std::string& relative) {
    scratch_.link(scratch_ / target, relative);
    (void)::lchown((scratch_ / relative).c_str(), walkingUser(), walkingUser());
    return scratch_ / relative;
  }
  std::string operator/(const std::string& relative) const { return scratch_ / relative; }

 private:
  static void chownToUser(const std::string& path) { (void)::chown(path.c_str(), walkingUser(), walkingUser()); }
  TempDirectory scratch_;
};

}  // namespace orvanel::test_support
