// PrivateFolder: where the app keeps files that belong to the user alone and to no store: its
// diagnostic log and the self-test's report. The choice of place is one function, so that a
// later move of the app's folders changes it in one spot.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/user_folders.h"

namespace orvanel::app {

// The folder's name inside the runtime folder.
inline constexpr char kPrivateFolderName[] = "orvanel-corvantis";

// A folder named as a root, which may be reached through links (as a home folder may), and a
// relative path below it that is walked without following any.
struct PrivateFolder {
  std::string root;
  std::string relative;

  std::string path() const { return root == "/" ? "/" + relative : root + "/" + relative; }
};

// "orvanel-corvantis" in the runtime folder when there is a trusted one
// (trustedRuntimeFolder: the user's own 0700 XDG_RUNTIME_DIR); else the app's log folder,
// its log folder. Looks at nothing but `app`, the app's folders as its start resolved them.
PrivateFolder choosePrivateFolder(const ProgramFolders& app);

// Makes the folder a real directory of the effective user with mode 0700 (a missing root
// and the folders below it are made 0700 too). The root must be a directory of the user or
// of root that no one else may rename entries in (group and others have no write permission,
// or the sticky bit is set). Errors are errno values: EACCES for a root that fails that check
// and for a link or another user's folder in the walk below the root, otherwise the failing
// call's own.
std::error_code makePrivateFolder(const PrivateFolder& folder);

// The path of the file `name` in the app's private folder, which is made first; an empty
// path, which every open refuses, when the folder cannot be made. The file is then dropped,
// never put anywhere else. Below the checked folder only its user can replace entries, so
// opening the last component without following a link is enough from then on.
std::string preparePrivateFilePath(const ProgramFolders& app, std::string_view name);

}  // namespace orvanel::app
