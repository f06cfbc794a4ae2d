// StoreSafety: keeps test runs away from the user's real data. In test mode a store that
// is about to open inside the real data folder is refused before it touches anything; the
// program's main then stops with the refusal.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"

namespace orvanel::app {

class StoreSafety {
 public:
  // `environment` decides test mode ("CORVANTIS_TEST" exactly "1"); `home` gives the user
  // root, the app's data folder (appDataFolder of app/core/paths/runtime_paths.h).
  StoreSafety(Environment environment, const std::string& home);

  bool testing() const;
  const std::string& userRoot() const { return userRoot_; }
  // True when `path`, with its links resolved, is the user root or lies inside it.
  bool isUserStore(const std::string& path) const;
  // The message the app stops with when `store` may not use `path`, else nothing.
  std::optional<std::string> refusal(const std::string& path, const std::string& store) const;
  // Succeeds when the use is allowed; otherwise fails with the refusal.
  Status<> check(const std::string& path, const std::string& store) const;

 private:
  Environment environment_;
  std::string userRoot_;
};

// `path` with links resolved in its longest existing prefix and the rest appended
// lexically. A relative path is taken from the current folder.
std::string resolvedPath(const std::string& path);

}  // namespace orvanel::app
