/*
 * Removes an entry depth first: opened as a folder, it has its children removed through its
 * descriptor and goes last itself; whatever fails to open that way is unlinked instead.
 */
#include "base/entry_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace orvanel {

void removeEntryTree(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
    if (folder == nullptr) {
      ::close(fd);
      return;
    }
    // Names are gathered before deleting, since readdir is unreliable in a folder that changes
    // during the scan.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    for (const std::string& child : names) removeEntryTree(::dirfd(folder.get()), child);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace orvanel
