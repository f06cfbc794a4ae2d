// StoreSafety: keeps test runs away from the user's real data. In test mode a store that
// is about to open inside the real data folder is refused before it touches anything; the
// program's main then stops with the refusal.
#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "base/user_folders.h"

namespace orvanel::app {

class StoreSafety {
 public:
  // `environment` decides test mode ("CORVANTIS_TEST" exactly "1"); the user root is `data`,
  // the app's data folder as its start resolved it (ProgramFolders::data).
  StoreSafety(Environment environment, const UserFolder& data);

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
