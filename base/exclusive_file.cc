// The folder is opened once, by a walk that follows no link, and every later step is
// relative to its descriptor, so a folder swapped for a link halfway through cannot
// redirect the staged file or its publication.
#include "base/exclusive_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/link_free_folder.h"
#include "base/private_file.h"
#include "base/random_uuid.h"
#include "base/staged_copies.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace orvanel {
namespace {

FileCreateError failed(const std::string& context, int error) {
  return FileCreateError{error, errnoMessage(context, error)};
}

// Publishes `staged` as `name` inside `folder` unless `name` exists.
int publishExclusively(int folder, const std::string& staged, const std::string& name) {
  if (::renameat2(folder, staged.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exclusive rename here: a hard link is just as exclusive; the staged name then goes.
  if (::linkat(folder, staged.c_str(), folder, name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, staged.c_str(), 0);
  return 0;
}

}  // namespace

Status<FileCreateError> createFileExclusively(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.front() != '/')
    return failed("create " + path + " (the path must be absolute)", EINVAL);
  const std::size_t slash = path.rfind('/');
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return failed("create " + path, EISDIR);
  Result<UniqueFd, LinkFreeFolderError> opened = openLinkFreeFolder(folderPath, true);
  if (!opened.ok()) {
    // A file where the folder belongs is the write's own failure, not a refused way.
    if (opened.error().error == ENOTDIR) return failed("open folder " + folderPath, ENOTDIR);
    return FileCreateError{opened.error().error,
                           "create folders of " + path + ": " + opened.error().message};
  }
  UniqueFd folder = std::move(opened).value();
  // Held until the folder closes: writers in one folder take turns.
  lockFolderAndRemoveAbandonedCopies(folder.get(), name, kUuidSuffix);
  struct stat existing {};
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return failed("create " + path, EEXIST);

  const std::optional<std::string> suffix = randomUuid();
  if (!suffix) return failed("create " + path + " (no random source)", EIO);
  const std::string staged = "." + name + "." + *suffix;
  UniqueFd file(::openat(folder.get(), staged.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return failed("create " + folderPath + "/" + staged, errno);
  const auto abandon = [&](const std::string& context, int error) {
    ::unlinkat(folder.get(), staged.c_str(), 0);
    return failed(context, error);
  };
  // Owner-only whatever the umask.
  if (::fchmod(file.get(), 0600) != 0) return abandon("chmod " + folderPath + "/" + staged, errno);
  if (const std::error_code error = writeAll(file.get(), bytes))
    return abandon("write " + folderPath + "/" + staged, error.value());
  if (::fsync(file.get()) != 0) return abandon("sync " + folderPath + "/" + staged, errno);
  // What is published is proven to be what was asked for: the synced copy is read back.
  const Result<std::string, int> readBack = readStagedCopy(file.get(), bytes.size());
  if (!readBack.ok()) return abandon("read " + folderPath + "/" + staged, readBack.error());
  if (readBack.value() != bytes) return abandon("write " + folderPath + "/" + staged, EIO);
  if (const int error = publishExclusively(folder.get(), staged, name))
    return abandon("create " + path, error);
  // The file is complete and in place; a folder that cannot be synced loses nothing more.
  (void)::fsync(folder.get());
  return {};
}

}  // namespace orvanel
