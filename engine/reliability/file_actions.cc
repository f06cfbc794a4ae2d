// The copy never writes under the destination's own name: a reader either finds nothing
// there or the whole copy, and a link planted under that name is never followed.
#include "engine/reliability/file_actions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/file_contents_copy.h"
#include "base/link_free_folder.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "engine/reliability/partial_copies.h"

namespace orvanel::engine {
namespace {

// A failure; `nothingChanged` says the action certainly left every file as it was.
FileActionError actionError(int number, bool nothingChanged) {
  return FileActionError{errnoMessage("", number != 0 ? number : EIO), nothingChanged};
}

// The folder of a normalised absolute path, and the name in it.
std::string folderOf(const std::string& path) {
  return path.substr(0, std::max<std::size_t>(path.find_last_of('/'), 1));
}
std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The folder at `path`, reached through no link (base/link_free_folder.h), open for
// listing and flushing when it may be read, else only as a place to create and rename in
// (a folder one may write to but not list).
Result<UniqueFd, FileActionError> openFolder(const std::string& path) {
  Result<UniqueFd, LinkFreeFolderError> folder = openLinkFreeFolder(path, false);
  if (!folder.ok())
    return FileActionError{"path component is unsafe: " + folder.error().message, true};
  return std::move(folder).value();
}

}  // namespace

FileActionResult<void> SystemFileActions::copy(const std::string& source,
                                               const std::string& destination) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!from.valid()) return actionError(errno, true);
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return actionError(errno, true);
  Result<UniqueFd, FileActionError> opened = openFolder(folderOf(destination));
  if (!opened.ok()) return opened.error();
  UniqueFd folder = std::move(opened).value();
  removeAbandonedPartialCopies(folder.get());
  std::string staged;
  // Locked while it is open: until it is published or removed, no other copy removes it.
  UniqueFd to = createLockedPartialCopy(folder.get(), thisProcessAsOwner(processes_), staged);
  if (!to.valid()) return actionError(errno, true);

  int error = copyFileContents(from.get(), to.get());
  if (error == 0 && ::fchmod(to.get(), info.st_mode & 0777) != 0) error = errno;
  if (error == 0 && ::fsync(to.get()) != 0) error = errno;
  if (error == 0 && beforePublish_) beforePublish_();
  const std::string name = nameOf(destination);
  if (error == 0 && ::renameat2(folder.get(), staged.c_str(), folder.get(), name.c_str(),
                                RENAME_NOREPLACE) != 0) {
    error = errno;
  }
  if (error != 0) {
    // The destination's name was never taken; the copy changed nothing once its partial
    // is gone again. One that stays is removed by a later copy or move after this process.
    return actionError(error, ::unlinkat(folder.get(), staged.c_str(), 0) == 0);
  }
  // The copy is complete and published; a folder that cannot be flushed does not undo it.
  (void)::fsync(folder.get());
  return {};
}

FileActionResult<void> SystemFileActions::move(const std::string& source,
                                               const std::string& destination) {
  Result<UniqueFd, FileActionError> opened = openFolder(folderOf(destination));
  if (!opened.ok()) return opened.error();
  const UniqueFd folder = std::move(opened).value();
  removeAbandonedPartialCopies(folder.get());
  // A rename that fails has changed nothing.
  const std::string name = nameOf(destination);
  if (::renameat2(AT_FDCWD, source.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EXDEV) return FileActionError{kCrossVolumeMove, true};
    return actionError(errno, true);
  }
  return {};
}

FileActionResult<std::string> SystemFileActions::trash(const std::string& source) {
  struct stat before {};
  const bool known = ::lstat(source.c_str(), &before) == 0;
  Result<std::string> trashed = trash_.moveToTrash(source);
  if (trashed.ok()) return std::move(trashed).value();
  struct stat after {};
  const bool stayed = known && ::lstat(source.c_str(), &after) == 0 &&
                      after.st_dev == before.st_dev && after.st_ino == before.st_ino;
  return FileActionError{trashed.error(), stayed};
}

}  // namespace orvanel::engine
