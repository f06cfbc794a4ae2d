// Resolving through realpath(3) before comparing means a link inside the app's folders that
// points elsewhere is judged by where it points, and the answer names no link at all.
#include "app/core/files/owned_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/core/paths/config.h"

namespace orvanel::app {
namespace {

// Accepts a path only after it and a candidate folder have been resolved to real paths, then tests
// containment, file type and owner on the resolved text alone. A failure along the way, a missing
// file included, gives an empty answer, not an error. appOwnedFolders builds a folder list from
// the configuration in the form ownedPath takes.
std::optional<std::string> realPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

// The slash test after the folder's length rules out siblings: for folder /data/app,
// /data/application has an l at index 9. The folder itself does not count as inside. Root is
// handled apart because it already ends in its slash.
bool strictlyInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

std::optional<std::string> ownedPath(const std::string& path,
                                     const std::vector<std::string>& folders) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  const std::optional<std::string> real = realPathOf(path);
  if (!real) return std::nullopt;
  bool inside = false;
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::optional<std::string> realFolder = realPathOf(folder);
    if (realFolder && strictlyInside(*real, *realFolder)) {
      inside = true;
      break;
    }
  }
  if (!inside) return std::nullopt;
  struct stat status {};
  // lstat does not follow a link, so one put at this name since it was resolved fails the type
  // test below.
  if (::lstat(real->c_str(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return std::nullopt;
  if (status.st_uid != ::geteuid()) return std::nullopt;
  return real;
}

std::vector<std::string> appOwnedFolders(const Config& config) {
  const std::string& data = config.paths().data;
  const std::optional<std::string> skills = config.value("CORVANTIS_SKILLS_DIR");
  return {data, skills ? *skills : data + "/skills"};
}

}  // namespace orvanel::app
