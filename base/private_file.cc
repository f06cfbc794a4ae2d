// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from stalling
// the open; fstat then checks what was actually opened. Replacements are staged with
// mkostemp, which makes the new file exclusively and owner-only.
#include "base/private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/staged_copies.h"
#include "base/write_all.h"

namespace orvanel {
UniqueFd openPrivateAppendFile(const std::string& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0600);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return UniqueFd();
  // Regular files ignore O_NONBLOCK for writes; clear it so no later writer is surprised.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Status<FileReplaceError> replaceFileDurably(const std::string& path, std::string_view bytes) {
  using Step = FileReplaceError::Step;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Held until the folder is synced: replacements in one folder take turns. A folder that
  // cannot be opened fails at the staged copy's creation below.
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) lockFolderAndRemoveAbandonedCopies(directory.get(), name, kTemporaryFileSuffix);
  std::string staged = folder + (folder == "/" ? "." : "/.") + name + ".XXXXXX";
  UniqueFd file(::mkostemp(staged.data(), O_CLOEXEC));
  if (!file.valid()) return FileReplaceError{Step::kCreate, staged, errno};
  const auto failed = [&staged](Step step, const std::string& where, int error) {
    ::unlink(staged.c_str());
    return FileReplaceError{step, where, error};
  };
  if (const std::error_code error = writeAll(file.get(), bytes))
    return failed(Step::kWrite, staged, error.value());
  if (::fsync(file.get()) != 0) return failed(Step::kSync, staged, errno);
  if (::rename(staged.c_str(), path.c_str()) != 0) return failed(Step::kRename, path, errno);
  // The file is complete and in place; a folder that cannot be synced loses nothing more.
  if (directory.valid()) (void)::fsync(directory.get());
  return {};
}

}  // namespace orvanel
