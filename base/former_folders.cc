// The older folder is set aside before it is copied so that, whatever step a crash stops,
// the next call finds one of three states and knows which copy is whole: the older folder
// in place (nothing happened yet), set aside without a published copy (roll back: put it
// back), or set aside with the copy published (complete: remove it). The published copy
// carries a mark until the set-aside folder is gone, so that a new folder that some run
// made in the meantime is never taken for the copy.
#include "base/former_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/entry_removal.h"
#include "base/file_contents_copy.h"
#include "base/missing_folders.h"
#include "base/private_directory.h"
#include "base/unique_fd.h"

namespace orvanel {
namespace {

// The mark in a published copy while its older folder still waits to be removed.
constexpr char kCopyMark[] = ".orvanel-carried-over";

struct Split {
  std::string parent;
  std::string name;
};

Split split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

UniqueFd openFolder(const std::string& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  return UniqueFd(raw);
}

UniqueFd openFolderAt(int parent, const std::string& name) {
  int raw;
  do {
    raw = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  return UniqueFd(raw);
}

bool existsAt(int parent, const std::string& name) {
  struct stat info {};
  return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A failure of one step: what it did, and errno's text.
struct StepError {
  std::string what;
  int number = 0;
};

// Copies the entry `name` of `from` to `copyName` of `to`, everything below a folder
// included; returns false with the first failure. Only regular files, folders and links are
// copied.
bool copyEntry(int from, const std::string& name, int to, const std::string& copyName,
               const std::string& shown, StepError& error);

bool copyFolderContents(int from, int to, const std::string& shown, StepError& error) {
  const int listed = ::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    error = {"open " + shown, errno};
    return false;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed), ::closedir);
  if (folder == nullptr) {
    error = {"read " + shown, errno};
    ::close(listed);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  if (errno != 0) {
    error = {"read " + shown, errno};
    return false;
  }
  for (const std::string& child : names) {
    if (!copyEntry(from, child, to, child, shown + "/" + child, error)) return false;
  }
  if (::fsync(to) != 0) {
    error = {"sync the copy of " + shown, errno};
    return false;
  }
  return true;
}

bool copyEntry(int from, const std::string& name, int to, const std::string& copyName,
               const std::string& shown, StepError& error) {
  struct stat info {};
  if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = {"stat " + shown, errno};
    return false;
  }
  const mode_t mode = info.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (S_ISDIR(info.st_mode)) {
    if (::mkdirat(to, copyName.c_str(), 0700) != 0) {
      error = {"create the copy of " + shown, errno};
      return false;
    }
    const UniqueFd source = openFolderAt(from, name);
    const UniqueFd copy = openFolderAt(to, copyName);
    if (!source.valid() || !copy.valid()) {
      error = {"open " + shown, errno};
      return false;
    }
    if (!copyFolderContents(source.get(), copy.get(), shown, error)) return false;
    if (::fchmod(copy.get(), mode | S_IRWXU) != 0) {
      error = {"chmod the copy of " + shown, errno};
      return false;
    }
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
    const ssize_t length = ::readlinkat(from, name.c_str(), target.data(), target.size() - 1);
    if (length < 0) {
      error = {"read the link " + shown, errno};
      return false;
    }
    target[static_cast<std::size_t>(length)] = '\0';
    if (::symlinkat(target.data(), to, copyName.c_str()) != 0) {
      error = {"create the copy of " + shown, errno};
      return false;
    }
    return true;
  }
  // A socket, FIFO or device is no data: a stale service socket above all.
  if (!S_ISREG(info.st_mode)) return true;
  int raw;
  do {
    raw = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd source(raw);
  if (!source.valid()) {
    error = {"open " + shown, errno};
    return false;
  }
  do {
    raw = ::openat(to, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd copy(raw);
  if (!copy.valid()) {
    error = {"create the copy of " + shown, errno};
    return false;
  }
  if (const int failed = copyFileContents(source.get(), copy.get())) {
    error = {"copy " + shown, failed};
    return false;
  }
  if (::fchmod(copy.get(), mode) != 0 || ::fsync(copy.get()) != 0) {
    error = {"sync the copy of " + shown, errno};
    return false;
  }
  return true;
}

// Removes the empty folders between `former` and its root, innermost first, stopping at
// the first that is not empty or not there.
void removeEmptyParents(const UserFolder& former) {
  std::string relative = former.relative;
  for (std::size_t slash = relative.find_last_of('/'); slash != std::string::npos && slash > 0;
       slash = relative.find_last_of('/')) {
    relative.resize(slash);
    const std::string path = UserFolder{former.root, relative}.path();
    if (::rmdir(path.c_str()) != 0) return;
  }
}

// Removes the set-aside older folder of a published copy, then the copy's mark, which stays
// while anything of that folder does so that the next call finishes the removal.
void finishCopy(int formerParent, const std::string& setAside, int copy, const UserFolder& former) {
  removeEntryTree(formerParent, setAside);
  (void)::fsync(formerParent);
  if (existsAt(formerParent, setAside)) return;
  // The parents go before the mark, so that a run stopped in between still finds the mark.
  removeEmptyParents(former);
  (void)::unlinkat(copy, kCopyMark, 0);
  (void)::fsync(copy);
}

CarryOver failed(const std::string& formerPath, const std::string& currentPath,
                 const StepError& error) {
  return {CarryOverOutcome::kFailed, "carry over " + formerPath + " to " + currentPath + ": " +
                                         error.what + ": " + std::strerror(error.number)};
}

}  // namespace

CarryOver carryOverFormerFolder(const UserFolder& former, const UserFolder& current,
                                bool copyOnly) {
  const std::string formerPath = former.path();
  const std::string currentPath = current.path();
  const auto [formerParent, formerName] = split(formerPath);
  const auto [currentParent, currentName] = split(currentPath);
  const std::string setAside = "." + formerName + ".carried-over";
  const std::string staged = "." + currentName + ".carry-over";

  // Without an older folder, set aside or not, there is nothing to do but to finish the
  // clean-up of a carry-over that stopped before its end: its mark is still in the new
  // folder then. Empty folders of the older layout are otherwise the user's, and stay.
  UniqueFd formerFolder = openFolder(formerParent);
  if (!formerFolder.valid() ||
      (!existsAt(formerFolder.get(), formerName) && !existsAt(formerFolder.get(), setAside))) {
    if (const UniqueFd copy = openFolder(currentPath); copy.valid() && existsAt(copy.get(), kCopyMark)) {
      removeEmptyParents(former);
      (void)::unlinkat(copy.get(), kCopyMark, 0);
    }
    return {};
  }

  if (const std::error_code made = makeMissingFolders(currentParent)) {
    return failed(formerPath, currentPath, {"create " + currentParent, made.value()});
  }
  const UniqueFd currentFolder = openFolder(currentParent);
  if (!currentFolder.valid()) return failed(formerPath, currentPath, {"open " + currentParent, errno});
  while (::flock(currentFolder.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failed(formerPath, currentPath, {"lock " + currentParent, errno});
  }
  // Released when the descriptor closes.

  // What an interrupted run left: its staged copy never counts.
  if (existsAt(currentFolder.get(), staged)) removeEntryTree(currentFolder.get(), staged);
  if (existsAt(formerFolder.get(), setAside)) {
    const UniqueFd copy = openFolderAt(currentFolder.get(), currentName);
    if (copy.valid() && existsAt(copy.get(), kCopyMark)) {
      finishCopy(formerFolder.get(), setAside, copy.get(), former);
      return {CarryOverOutcome::kCopied, ""};
    }
    // Not published: put back, and carried over below unless a new folder stands there.
    if (::renameat2(formerFolder.get(), setAside.c_str(), formerFolder.get(), formerName.c_str(),
                    RENAME_NOREPLACE) != 0) {
      return failed(formerPath, currentPath, {"put back " + setAside, errno});
    }
    (void)::fsync(formerFolder.get());
  }
  if (existsAt(currentFolder.get(), currentName) || !existsAt(formerFolder.get(), formerName)) {
    return {};
  }

  if (!copyOnly) {
    // The folder moves with a mark that stays until the parents it leaves are cleaned up.
    const UniqueFd moving = openFolderAt(formerFolder.get(), formerName);
    if (moving.valid()) {
      const int mark = ::openat(moving.get(), kCopyMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (mark >= 0) ::close(mark);
    }
    if (::renameat2(formerFolder.get(), formerName.c_str(), currentFolder.get(),
                    currentName.c_str(), RENAME_NOREPLACE) == 0) {
      (void)::fsync(currentFolder.get());
      (void)::fsync(formerFolder.get());
      removeEmptyParents(former);
      // The new place is owner-only whatever the older folder's mode was; the descriptor
      // opened before the rename names the moved folder.
      if (moving.valid()) {
        (void)::fchmod(moving.get(), 0700);
        (void)::unlinkat(moving.get(), kCopyMark, 0);
        (void)::fsync(moving.get());
      }
      return {CarryOverOutcome::kMoved, ""};
    }
    const int renameError = errno;
    if (moving.valid()) (void)::unlinkat(moving.get(), kCopyMark, 0);
    if (renameError != EXDEV) return failed(formerPath, currentPath, {"rename", renameError});
  }

  if (::renameat(formerFolder.get(), formerName.c_str(), formerFolder.get(), setAside.c_str()) != 0) {
    return failed(formerPath, currentPath, {"set aside " + formerName, errno});
  }
  (void)::fsync(formerFolder.get());
  StepError error;
  bool copied = copyEntry(formerFolder.get(), setAside, currentFolder.get(), staged, formerPath, error);
  if (copied) {
    // The new place is owner-only whatever the older folder's mode was, and marked as a
    // copy until the older folder is gone.
    const UniqueFd top = openFolderAt(currentFolder.get(), staged);
    int mark = -1;
    copied = top.valid() && ::fchmod(top.get(), 0700) == 0 &&
             (mark = ::openat(top.get(), kCopyMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600)) >= 0;
    if (!copied) error = {"stage the copy", errno};
    if (mark >= 0) ::close(mark);
    copied = copied && ::fsync(top.get()) == 0;
    if (!copied && error.what.empty()) error = {"sync the copy", errno};
  }
  if (copied && ::fsync(currentFolder.get()) != 0) {
    copied = false;
    error = {"sync " + currentParent, errno};
  }
  if (copied && ::renameat2(currentFolder.get(), staged.c_str(), currentFolder.get(),
                            currentName.c_str(), RENAME_NOREPLACE) != 0) {
    copied = false;
    error = {"publish the copy", errno};
  }
  if (!copied) {
    removeEntryTree(currentFolder.get(), staged);
    // Put back so that the older folder stays in use; a put-back that fails is done by the
    // next call.
    (void)::renameat2(formerFolder.get(), setAside.c_str(), formerFolder.get(), formerName.c_str(),
                      RENAME_NOREPLACE);
    (void)::fsync(formerFolder.get());
    return failed(formerPath, currentPath, error);
  }
  (void)::fsync(currentFolder.get());
  if (const UniqueFd copy = openFolderAt(currentFolder.get(), currentName); copy.valid()) {
    finishCopy(formerFolder.get(), setAside, copy.get(), former);
  }
  return {CarryOverOutcome::kCopied, ""};
}

void carryOverFormerFolders(std::initializer_list<UserFolderRole> roles,
                            const Environment& environment, const std::string& home,
                            const std::function<void(const std::string&)>& report) {
  const bool copyOnly = lookup(environment, "ORVANEL_TEST_MODE") == std::optional<std::string>("1") &&
                        lookup(environment, "ORVANEL_TEST_CARRY_OVER_COPY") == std::optional<std::string>("1");
  for (const UserFolderRole role : roles) {
    const std::optional<UserFolder> former = formerUserFolder(role, home);
    if (!former) continue;
    const CarryOver done = carryOverFormerFolder(*former, xdgUserFolder(role, environment, home), copyOnly);
    if (done.outcome == CarryOverOutcome::kFailed && report) report(done.message);
  }
}

}  // namespace orvanel
