// FreedesktopTrash: the freedesktop.org Trash. Items on the home trash's file system go to
// the home trash; others to their mount's top-directory trash. Nothing is ever copied.
#pragma once

#include <string>

#include "platform/trash/trash.h"
#include "base/clock.h"
#include "base/environment.h"

namespace orvanel::platform {

class FreedesktopTrash final : public Trash {
 public:
  // The home trash is "Trash" in `dataHome`, the user's data home (userDataHome of
  // base/user_folders.h). An item's deletion date is `clock`'s wall time, in the process's
  // time zone; the clock must outlive the trash.
  FreedesktopTrash(const std::string& dataHome, const Clock& clock);
  // The same in the data home of `environment` and `home`: $XDG_DATA_HOME when that is
  // absolute, else home + "/.local/share".
  FreedesktopTrash(const Environment& environment, const std::string& home, const Clock& clock);
  Result<std::string> moveToTrash(const std::string& path) override;

  const std::string& homeTrash() const { return homeTrash_; }

 private:
  std::string homeTrash_;
  const Clock& clock_;
};

// Percent-encodes every byte of `path` except letters, digits, "-._~" and "/".
std::string escapeTrashPath(const std::string& path);

}  // namespace orvanel::platform
