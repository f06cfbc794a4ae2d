// Paths are compared after resolving links, so a link into the data folder is caught, and
// by whole components, so a sibling that only shares a prefix is not.
#include "app/core/log/store_safety.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "base/private_directory.h"

namespace orvanel::app {

// Decides whether a store may open at a path, and refuses paths at or below the user root while
// test mode is on. check wraps refusal, which asks testing and then isUserStore; that one compares
// two results of resolvedPath. The root is resolved again for each comparison, so a link changed
// in the meantime is taken into account.
std::string resolvedPath(const std::string& given) {
  std::string path = given;
  if (path.empty() || path[0] != '/') {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) != nullptr) path = std::string(folder) + "/" + path;
  }
  path = lexicallyNormalPath(path);
  std::string prefix = path;
  // Components cut off the end, last first, hence the reverse walk when they are put back. If
  // /a/link leads to /b and x is missing there, /a/link/x/y leaves y, x here and gives /b/x/y.
  std::vector<std::string> rest;
  while (true) {
    char resolved[PATH_MAX];
    if (::realpath(prefix.c_str(), resolved) != nullptr) {
      std::string out = resolved;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) out += (out == "/" ? "" : "/") + *it;
      return lexicallyNormalPath(out);
    }
    if (prefix == "/") return path;
    const std::size_t slash = prefix.find_last_of('/');
    rest.push_back(prefix.substr(slash + 1));
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
  }
}

StoreSafety::StoreSafety(Environment environment, const UserFolder& data)
    : environment_(std::move(environment)), userRoot_(data.path()) {}

bool StoreSafety::testing() const {
  const auto value = lookup(environment_, "CORVANTIS_TEST");
  return value && *value == "1";
}

bool StoreSafety::isUserStore(const std::string& path) const {
  const std::string p = resolvedPath(path);
  const std::string r = resolvedPath(userRoot_);
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

std::optional<std::string> StoreSafety::refusal(const std::string& path, const std::string& store) const {
  // Outside test mode this ends before any path is resolved.
  if (!testing() || !isUserStore(path)) return std::nullopt;
  return "tests must use a temporary " + store;
}

Status<> StoreSafety::check(const std::string& path, const std::string& store) const {
  if (std::optional<std::string> message = refusal(path, store)) return Error{std::move(*message)};
  return {};
}

}  // namespace orvanel::app
