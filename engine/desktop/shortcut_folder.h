// The Shortcuts folder: the user's own executable files that "shortcut_list" lists and
// "shortcut_run" runs by name: "shortcuts" in the engine's data folder
// (base/user_folders.h), or ORVANEL_SHORTCUTS_ROOT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "base/user_folders.h"

namespace orvanel::engine {

// The folder's path: ORVANEL_SHORTCUTS_ROOT when set, else "shortcuts" in the data folder
// of `folders`, the engine's. Not checked.
std::string shortcutsFolderPath(const Environment& environment, const ProgramFolders& folders);

// Whether a directory entry's name may name a Shortcut: not beginning with ".", valid
// UTF-8 without NUL, "/" or a line break (LF, VT, FF, CR, U+0085, U+2028, U+2029).
bool isShortcutName(const std::string& name);

// The Shortcuts' names in byte order. A missing folder holds none. Fails with the
// platform's error text alone ("Permission denied" for a folder of another user or one
// writable by group or others, "Invalid argument" for a set ORVANEL_SHORTCUTS_ROOT that is
// not absolute, the open's own text otherwise). `overCap` is set, and the listing left
// incomplete, once the names with a line feed after each pass `capBytes`.
struct ShortcutListing {
  std::vector<std::string> names;
  bool overCap = false;
};
Result<ShortcutListing> listShortcuts(const Environment& environment, const ProgramFolders& folders,
                                      std::int64_t capBytes);

// The absolute path of the Shortcut named exactly `name`, nothing when no Shortcut has
// that name; fails as listShortcuts does for the folder.
Result<std::optional<std::string>> shortcutPath(const Environment& environment,
                                                const ProgramFolders& folders,
                                                const std::string& name);

}  // namespace orvanel::engine
