// The runtime folder is preferred because it is the user's alone by construction and cleared
// at logout; it is trusted only when its status says so, since a stale or shared value of
// XDG_RUNTIME_DIR would put the files where another user can reach them.
#include "app/core/paths/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/private_directory.h"
#include "base/user_folders.h"

namespace orvanel::app {

PrivateFolder choosePrivateFolder(const ProgramFolders& app) {
  if (!app.runtime.empty()) return {app.runtime, kPrivateFolderName};
  return {app.logs.root, app.logs.relative};
}

std::error_code makePrivateFolder(const PrivateFolder& folder) {
  struct stat info {};
  if (::stat(folder.root.c_str(), &info) != 0) {
    if (errno != ENOENT) return {errno, std::generic_category()};
    if (std::error_code error = ensurePrivateDirectory(folder.root)) return error;
    if (::stat(folder.root.c_str(), &info) != 0) return {errno, std::generic_category()};
  }
  // Whoever may rename entries in the root could swap the folder for a link after it was
  // checked.
  const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
  const bool othersMayRename = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
  if (!S_ISDIR(info.st_mode) || !trustedOwner || othersMayRename) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return ensureOwnerOnlyDirectoryBelow(folder.root, folder.relative);
}

std::string preparePrivateFilePath(const ProgramFolders& app, std::string_view name) {
  const PrivateFolder folder = choosePrivateFolder(app);
  // Without the folder the file has no place: it is dropped rather than put somewhere shared.
  if (makePrivateFolder(folder)) return "";
  return folder.path() + "/" + std::string(name);
}

}  // namespace orvanel::app
