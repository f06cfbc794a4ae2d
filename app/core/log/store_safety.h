// StoreSafety: keeps test runs away from the user's real data. In test mode a store that
// is about to open inside the real data folder stops the app before it touches anything.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"

namespace orvanel::app {

class StoreSafety {
 public:
  // `environment` decides test mode ("CORVANTIS_TEST" exactly "1"); `home` gives the user
  // root, home + "/Library/Application Support/OrvanelCorvantis".
  StoreSafety(Environment environment, const std::string& home);

  bool testing() const;
  const std::string& userRoot() const { return userRoot_; }
  // True when `path`, with its links resolved, is the user root or lies inside it.
  bool isUserStore(const std::string& path) const;
  // The message the app stops with when `store` may not use `path`, else nothing.
  std::optional<std::string> refusal(const std::string& path, const std::string& store) const;
  // Returns when the use is allowed; otherwise writes the refusal to standard error and
  // ends the process with status 1.
  void check(const std::string& path, const std::string& store) const;

 private:
  Environment environment_;
  std::string userRoot_;
};

// Writes `message` and a line feed to standard error and exits with status 1.
[[noreturn]] void stopForTests(const std::string& message);

// `path` with links resolved in its longest existing prefix and the rest appended
// lexically. A relative path is taken from the current folder.
std::string resolvedPath(const std::string& path);

}  // namespace orvanel::app
