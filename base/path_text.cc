// Pure text: a path's components are split at "/" and nothing is asked of the kernel.
#include "base/path_text.h"

#include <cstddef>

namespace orvanel {
// Splits paths at slashes and rebuilds or compares them as strings; normalising works on the split
// components, while the containment test compares characters and so needs both paths normalised
// beforehand.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isPathOnOrBelow(const std::string& path, const std::string& root) {
  if (root == "/" || path == root) return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

std::string lexicallyNormalPath(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> kept;
  for (const std::string& part : pathComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // With no component left to cancel, ".." vanishes from an absolute path but stays in a
      // relative one: "/../a" gives "/a", "a/../../b" gives "../b".
      if (!kept.empty() && kept.back() != "..") kept.pop_back();
      else if (!absolute) kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // An empty path, or a relative one that cancels out such as "a/..", becomes ".".
  return out.empty() ? "." : out;
}

}  // namespace orvanel
