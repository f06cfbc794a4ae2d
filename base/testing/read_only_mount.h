// A folder seen read-only by one child process: the child enters a mount namespace of its
// own and mounts the folder over itself read-only, so that only it meets a real read-only
// file system (EROFS) while the test and every other process keep writing there.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <functional>
#include <optional>
#include <string>

#include "base/testing/child_text.h"

namespace orvanel::test_support {

// Runs `say` in a child that sees `folder` read-only and answers the text it returned;
// nothing when the system refuses the child a mount namespace (a test then skips).
inline std::optional<std::string> textWithFolderReadOnly(const std::string& folder,
                                                         const std::function<std::string()>& say) {
  const ChildText child = runInChild([&](int fd) {
    // Status 3: no namespace to be had here.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return 3;
    }
    return writeChildText(fd, say());
  });
  if (child.status == 3) return std::nullopt;
  if (child.status != 0) return "(child failed)";
  return child.text;
}

}  // namespace orvanel::test_support
