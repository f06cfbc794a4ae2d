// mkdir on each prefix in turn: EEXIST means the folder is already there and is left alone.
#include "base/missing_folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvanel {

std::error_code makeMissingFolders(const std::string& path) {
  if (path.empty() || path.front() != '/') return {EINVAL, std::generic_category()};
  std::size_t at = 1;
  while (at <= path.size()) {
    const std::size_t next = path.find('/', at);
    const std::string walked = path.substr(0, next);
    if (::mkdir(walked.c_str(), 0700) != 0 && errno != EEXIST)
      return {errno, std::generic_category()};
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return {};
}

}  // namespace orvanel
