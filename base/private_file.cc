// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from stalling
// the open; fstat then checks what was actually opened. Replacements are staged with
// mkostemp, which makes the new file exclusively and owner-only.
#include "base/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/write_all.h"

namespace orvanel {
namespace {

// True for a name mkostemp gives a staged copy of `name`: ".NAME." and six letters or digits.
bool isStagedCopyOf(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 8 || entry.front() != '.') return false;
  if (entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.') return false;
  const std::string_view letters = entry.substr(name.size() + 2);
  return std::all_of(letters.begin(), letters.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the staged copies of `name` that a writer stopped before its rename (killed, or
// the machine went down) left in `folder`. Runs under the folder's lock, which every
// replacement holds from staging to rename, so none of these is still being written.
void removeAbandonedCopies(int folder, std::string_view name) {
  const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  if (!entries) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!isStagedCopyOf(entry->d_name, name)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      (void)::unlinkat(folder, entry->d_name, 0);
    }
  }
}

}  // namespace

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
  if (directory.valid()) {
    while (::flock(directory.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    removeAbandonedCopies(directory.get(), name);
  }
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
