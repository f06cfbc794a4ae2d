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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/entry_removal.h"
#include "base/file_contents_copy.h"
#include "base/missing_folders.h"
#include "base/own_folders.h"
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

// The names in the open folder `folder`, sorted.
bool namesIn(int folder, const std::string& shown, std::vector<std::string>& names, StepError& error) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(listed < 0 ? nullptr : ::fdopendir(listed), ::closedir);
  if (entries == nullptr) {
    error = {(listed < 0 ? "open " : "read ") + shown, errno};
    if (listed >= 0) ::close(listed);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    error = {"read " + shown, errno};
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool copyFolderContents(int from, int to, const std::string& shown, StepError& error) {
  std::vector<std::string> names;
  if (!namesIn(from, shown, names, error)) return false;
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

// The folder above `folder`, relative to its root.
std::string parentRelative(const UserFolder& folder) {
  const std::size_t slash = folder.relative.find_last_of('/');
  return slash == std::string::npos ? "" : folder.relative.substr(0, slash);
}

// A published copy is owner-only and keeps its mark while anything of the older place is
// left: once that is gone, the emptied folders of the older layout go, then the mark, so
// that a run stopped in between, or one whose removal failed, still finds the mark.
// `emptied` is relative to `root`.
void finishMarked(int copy, const std::string& root, const std::string& emptied) {
  (void)::fchmod(copy, 0700);
  if (!removeEmptyOwnFolders(root, emptied)) return;
  (void)::unlinkat(copy, kCopyMark, 0);
  (void)::fsync(copy);
}

// Removes the set-aside older folder of a published copy, then finishes the copy.
void finishCopy(int formerParent, const std::string& setAside, int copy, const UserFolder& former) {
  removeEntryTree(formerParent, setAside);
  (void)::fsync(formerParent);
  if (existsAt(formerParent, setAside)) return;
  finishMarked(copy, former.root, parentRelative(former));
}

// Finishes a carry-over whose older place is gone: `current` may still hold its mark.
void finishWithoutFormer(const UserFolder& current, const std::string& root, const std::string& emptied) {
  const OwnFolder copy = openOwnFolderBelow(current.root, current.relative);
  if (copy.state == OwnFolderState::kOwn && existsAt(copy.folder.get(), kCopyMark)) {
    finishMarked(copy.folder.get(), root, emptied);
  }
}

// Something stands at `path` (links above it followed, the last component not): a walk
// that stopped above it at what is not the user's own has something to report only then.
bool somethingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// What a failed carry-over leaves in use, as userFolder will find it.
struct LeftInUse {
  const char* stays;    // the older place stays in use
  const char* instead;  // the new place exists all the same and is used instead; nullptr
                        // where it always exists (a merge)
};
constexpr LeftInUse kFolderStays{"the older folder stays in use",
                                 "the older folder, which is left where it is: move what it holds"};
constexpr LeftInUse kFilesStay{"the older files stay in use",
                               "the older files, which are left where they are: move them"};
constexpr LeftInUse kMergedFolderStays{"the older folder stays where it is", nullptr};

// "carry over FORMER to CURRENT: what failed: why; " and what is in use now: the older
// place, unless the new one exists after all (made meanwhile by a run that did not wait
// for the lock), which every later run then uses.
CarryOver failed(const std::string& formerPath, const std::string& currentPath, const StepError& error,
                 const LeftInUse& left = kFolderStays) {
  const std::string inUse = left.instead != nullptr && somethingAt(currentPath)
                                ? currentPath + " was made meanwhile and is in use, not " + left.instead +
                                      " into " + currentPath + " to use it"
                                : left.stays;
  return {CarryOverOutcome::kFailed, "carry over " + formerPath + " to " + currentPath + ": " + error.what +
                                         ": " + std::strerror(error.number) + "; " + inUse};
}

// What stands at the older place and is not the user's own: "PATH is a link".
std::string notOwnEntry(const OwnFolder& found) { return found.at + " is " + found.why; }

// Leaves what is not the user's own where it is and makes `current` new, so that the next
// run finds it and says nothing more. The caller holds the lock above `current`.
CarryOver leftAlone(const std::string& formerPath, const UserFolder& current,
                    const std::vector<std::string>& entries,
                    CarryOverOutcome outcome = CarryOverOutcome::kLeftAlone) {
  std::string message = "carry over " + formerPath + " to " + current.path() + ": ";
  for (std::size_t i = 0; i < entries.size(); ++i) message += (i == 0 ? "" : ", ") + entries[i];
  message += entries.size() == 1 ? "; it is left where it is" : "; they are left where they are";
  if (const std::error_code made = makeUserFolder(current)) {
    return {outcome, message + ", and " + current.path() + " cannot be made: " + made.message()};
  }
  return {outcome, message + " and a new folder is used"};
}

// What is in use while the older folder stays set aside: nothing of it.
std::string setAsideStays(const std::string& formerPath, const std::string& setAside) {
  return "the older folder stays set aside as " + split(formerPath).parent + "/" + setAside + ", out of use";
}

// Makes the missing parents of `currentParent`, opens it and takes its lock.
CarryOver lockAbove(const std::string& currentParent, UniqueFd& locked, const std::string& formerPath,
                    const std::string& currentPath, const LeftInUse& inUse) {
  if (const std::error_code made = makeMissingFolders(currentParent)) {
    return failed(formerPath, currentPath, {"create " + currentParent, made.value()}, inUse);
  }
  locked = openFolder(currentParent);
  if (!locked.valid()) return failed(formerPath, currentPath, {"open " + currentParent, errno}, inUse);
  while (::flock(locked.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      locked.reset();
      return failed(formerPath, currentPath, {"lock " + currentParent, errno}, inUse);
    }
  }
  // Released when the descriptor closes.
  return {};
}

// What stands at the older place of a folder: its parent, and whether the folder or its
// set-aside copy `setAside` is there (or, when the parent is not the user's own, whether
// anything stands at the older path).
struct FormerPlace {
  OwnFolder parent;
  bool parentOwn = false;
  bool setAsideThere = false;
  bool something = false;
};

// The set-aside name is looked for first, the older folder's own then: a run that sets
// the folder aside between the two looks is found by neither, which only a look under the
// lock above the new place, where every setting aside happens, can tell from no folder.
FormerPlace examineFormer(const UserFolder& former, const std::string& setAside,
                          const CarryOverHold& hold = {}) {
  FormerPlace place;
  place.parent = openOwnFolderBelow(former.root, parentRelative(former));
  place.parentOwn = place.parent.state == OwnFolderState::kOwn;
  const int parent = place.parent.folder.get();
  place.setAsideThere =
      place.parentOwn && openOwnFolderAt(parent, setAside, setAside).state == OwnFolderState::kOwn;
  if (!place.setAsideThere && hold) hold(CarryOverPoint::kBetweenLooks);
  place.something = place.parentOwn
                        ? place.setAsideThere || existsAt(parent, split(former.path()).name)
                        : place.parent.state == OwnFolderState::kNotOwn && somethingAt(former.path());
  return place;
}

// Takes the lock above the new place when that folder exists, and never makes it: a run
// that carries a folder over makes it before it takes the lock and sets anything aside.
// False when it does not exist or cannot be locked.
bool lockExistingAbove(const std::string& currentParent, UniqueFd& locked) {
  locked = openFolder(currentParent);
  if (!locked.valid()) return false;
  while (::flock(locked.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      locked.reset();
      return false;
    }
  }
  return true;
}

}  // namespace

CarryOver carryOverFormerFolder(const UserFolder& former, const UserFolder& current,
                                bool copyOnly, const CarryOverHold& hold) {
  const std::string formerPath = former.path();
  const std::string currentPath = current.path();
  const std::string formerName = split(formerPath).name;
  const auto [currentParent, currentName] = split(currentPath);
  const std::string setAside = "." + formerName + ".carried-over";
  const std::string staged = "." + currentName + ".carry-over";
  const LeftInUse& inUse = kFolderStays;

  // Without an older folder, set aside or not, there is nothing to do but to finish the
  // clean-up of a carry-over that stopped before its end: its mark is still in the new
  // folder then. Empty folders of the older layout are otherwise the user's, and stay.
  FormerPlace place = examineFormer(former, setAside, hold);
  if (place.parent.state == OwnFolderState::kFailed) {
    return failed(formerPath, currentPath, {"open " + place.parent.at, place.parent.error}, inUse);
  }
  UniqueFd currentFolder;
  if (!place.something) {
    // Seeing nothing without the lock proves nothing: another run may have set the folder
    // aside between the two looks and be copying it now. Its lock is waited for, and only
    // what is seen under it counts; without a folder above the new place no run is at work.
    if (!lockExistingAbove(currentParent, currentFolder)) {
      finishWithoutFormer(current, former.root, parentRelative(former));
      return {};
    }
  } else if (CarryOver locking = lockAbove(currentParent, currentFolder, formerPath, currentPath, inUse);
             locking.outcome == CarryOverOutcome::kFailed) {
    return locking;
  }
  // Another run may have carried the folder over while this one waited for the lock: what
  // was seen before it no longer counts.
  place = examineFormer(former, setAside);
  if (place.parent.state == OwnFolderState::kFailed) {
    return failed(formerPath, currentPath, {"open " + place.parent.at, place.parent.error}, inUse);
  }
  if (!place.something) {
    finishWithoutFormer(current, former.root, parentRelative(former));
    return {};
  }
  OwnFolder& formerParent = place.parent;
  const bool parentOwn = place.parentOwn;
  const bool setAsideThere = place.setAsideThere;

  if (parentOwn) {
    // What an interrupted run left: its staged copy never counts.
    if (existsAt(currentFolder.get(), staged)) removeEntryTree(currentFolder.get(), staged);
    if (setAsideThere) {
      const UniqueFd copy = openFolderAt(currentFolder.get(), currentName);
      if (copy.valid() && existsAt(copy.get(), kCopyMark)) {
        finishCopy(formerParent.folder.get(), setAside, copy.get(), former);
        return {CarryOverOutcome::kCopied, ""};
      }
      // Not published: put back, and carried over below unless a new folder stands there.
      if (::renameat2(formerParent.folder.get(), setAside.c_str(), formerParent.folder.get(),
                      formerName.c_str(), RENAME_NOREPLACE) != 0) {
        const int putBack = errno;
        return failed(formerPath, currentPath, {"put back " + setAside, putBack},
                      {setAsideStays(formerPath, setAside).c_str(), nullptr});
      }
      (void)::fsync(formerParent.folder.get());
    }
  }
  if (existsAt(currentFolder.get(), currentName)) return {};
  OwnFolder moving = parentOwn ? openOwnFolderAt(formerParent.folder.get(), formerName, formerPath)
                               : std::move(formerParent);
  switch (moving.state) {
    case OwnFolderState::kMissing:
      return {};
    case OwnFolderState::kFailed:
      return failed(formerPath, currentPath, {"open " + moving.at, moving.error}, inUse);
    case OwnFolderState::kNotOwn:
      return leftAlone(formerPath, current, {notOwnEntry(moving)});
    case OwnFolderState::kOwn:
      break;
  }
  const int formerFolder = formerParent.folder.get();
  // Owner-only before it moves, so that no step a crash stops at leaves it open wider in
  // its new place.
  if (::fchmod(moving.folder.get(), 0700) != 0) {
    return failed(formerPath, currentPath, {"chmod " + formerPath, errno}, inUse);
  }

  if (!copyOnly) {
    // The folder moves with a mark that stays until the parents it leaves are cleaned up.
    const int mark = ::openat(moving.folder.get(), kCopyMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark >= 0) ::close(mark);
    if (hold) hold(CarryOverPoint::kBeforePublishing);
    if (::renameat2(formerFolder, formerName.c_str(), currentFolder.get(), currentName.c_str(),
                    RENAME_NOREPLACE) == 0) {
      (void)::fsync(currentFolder.get());
      (void)::fsync(formerFolder);
      // The descriptor opened before the rename names the moved folder.
      finishMarked(moving.folder.get(), former.root, parentRelative(former));
      return {CarryOverOutcome::kMoved, ""};
    }
    const int renameError = errno;
    (void)::unlinkat(moving.folder.get(), kCopyMark, 0);
    if (renameError != EXDEV) return failed(formerPath, currentPath, {"rename", renameError}, inUse);
  }

  if (::renameat2(formerFolder, formerName.c_str(), formerFolder, setAside.c_str(), RENAME_NOREPLACE) != 0) {
    return failed(formerPath, currentPath, {"set aside " + formerName, errno}, inUse);
  }
  (void)::fsync(formerFolder);
  StepError error;
  bool copied = copyEntry(formerFolder, setAside, currentFolder.get(), staged, formerPath, error);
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
  if (copied && hold) hold(CarryOverPoint::kBeforePublishing);
  if (copied && ::renameat2(currentFolder.get(), staged.c_str(), currentFolder.get(),
                            currentName.c_str(), RENAME_NOREPLACE) != 0) {
    copied = false;
    error = {"publish the copy", errno};
  }
  if (!copied) {
    removeEntryTree(currentFolder.get(), staged);
    // Put back in its place; a put-back that fails is done by the next call.
    if (::renameat2(formerFolder, setAside.c_str(), formerFolder, formerName.c_str(), RENAME_NOREPLACE) != 0) {
      return failed(formerPath, currentPath, error, {setAsideStays(formerPath, setAside).c_str(), nullptr});
    }
    (void)::fsync(formerFolder);
    return failed(formerPath, currentPath, error, inUse);
  }
  (void)::fsync(currentFolder.get());
  if (const UniqueFd copy = openFolderAt(currentFolder.get(), currentName); copy.valid()) {
    finishCopy(formerFolder, setAside, copy.get(), former);
  }
  return {CarryOverOutcome::kCopied, ""};
}

namespace {

// The entries of the open folder `folder` whose names `isOwn` takes: the user's own regular
// files in `own`, anything else under those names in `notOwn` ("PATH is a link").
bool listOwnFiles(int folder, const std::string& shown, bool (*isOwn)(std::string_view),
                  std::vector<std::string>& own, std::vector<std::string>& notOwn, StepError& error) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    error = {"open " + shown, errno};
    return false;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  if (entries == nullptr) {
    error = {"read " + shown, errno};
    ::close(listed);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (!isOwn(name)) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = shown + "/" + name;
    if (S_ISLNK(info.st_mode)) {
      notOwn.push_back(path + " is a link");
    } else if (!S_ISREG(info.st_mode)) {
      notOwn.push_back(path + " is not a file");
    } else if (info.st_uid != ::geteuid()) {
      notOwn.push_back(path + " is another user's");
    } else {
      own.push_back(name);
    }
    errno = 0;
  }
  if (errno != 0) {
    error = {"read " + shown, errno};
    return false;
  }
  std::sort(own.begin(), own.end());
  std::sort(notOwn.begin(), notOwn.end());
  return true;
}

// Removes the older files that have their copy in the published `copy`, then finishes it; a
// removal that fails leaves the copy marked.
void finishFiles(int formerFolder, bool (*isOwn)(std::string_view), int copy, const UserFolder& former) {
  std::vector<std::string> own;
  std::vector<std::string> notOwn;
  StepError ignored;
  if (!listOwnFiles(formerFolder, former.path(), isOwn, own, notOwn, ignored)) return;
  bool removed = true;
  for (const std::string& name : own) {
    if (existsAt(copy, name) && ::unlinkat(formerFolder, name.c_str(), 0) != 0 && errno != ENOENT) {
      removed = false;
    }
  }
  (void)::fsync(formerFolder);
  if (!removed) {
    // The mark stays, so that the next run removes what is left instead of keeping it forever.
    (void)::fchmod(copy, 0700);
    return;
  }
  finishMarked(copy, former.root, former.relative);
}

}  // namespace

CarryOver carryOverFormerFiles(const UserFolder& former, const UserFolder& current,
                               bool (*isOwn)(std::string_view name), const CarryOverHold& hold) {
  const std::string formerPath = former.path();
  const std::string currentPath = current.path();
  const auto [currentParent, currentName] = split(currentPath);
  const std::string staged = "." + currentName + ".carry-over";
  const LeftInUse& inUse = kFilesStay;

  const OwnFolder folder = openOwnFolderBelow(former.root, former.relative);
  std::vector<std::string> own;
  std::vector<std::string> notOwn;
  switch (folder.state) {
    case OwnFolderState::kMissing:
      finishWithoutFormer(current, former.root, former.relative);
      return {};
    case OwnFolderState::kFailed:
      return failed(formerPath, currentPath, {"open " + folder.at, folder.error}, inUse);
    case OwnFolderState::kNotOwn:
      if (somethingAt(formerPath)) notOwn.push_back(notOwnEntry(folder));
      break;
    case OwnFolderState::kOwn:
      if (StepError error; !listOwnFiles(folder.folder.get(), formerPath, isOwn, own, notOwn, error)) {
        return failed(formerPath, currentPath, error, inUse);
      }
      break;
  }
  if (own.empty() && notOwn.empty()) {
    finishWithoutFormer(current, former.root, former.relative);
    return {};
  }

  UniqueFd currentFolder;
  if (CarryOver locking = lockAbove(currentParent, currentFolder, formerPath, currentPath, inUse);
      locking.outcome == CarryOverOutcome::kFailed) {
    return locking;
  }
  // What an interrupted run left: its staged copy never counts, a published one is finished.
  if (existsAt(currentFolder.get(), staged)) removeEntryTree(currentFolder.get(), staged);
  if (existsAt(currentFolder.get(), currentName)) {
    const UniqueFd copy = openFolderAt(currentFolder.get(), currentName);
    if (folder.state == OwnFolderState::kOwn && copy.valid() && existsAt(copy.get(), kCopyMark)) {
      finishFiles(folder.folder.get(), isOwn, copy.get(), former);
      return {CarryOverOutcome::kCopied, ""};
    }
    return {};
  }
  if (own.empty()) return leftAlone(formerPath, current, notOwn);

  StepError error;
  bool copied = ::mkdirat(currentFolder.get(), staged.c_str(), 0700) == 0;
  if (!copied) error = {"create " + currentParent + "/" + staged, errno};
  const UniqueFd top = copied ? openFolderAt(currentFolder.get(), staged) : UniqueFd();
  if (copied && !top.valid()) {
    copied = false;
    error = {"open " + currentParent + "/" + staged, errno};
  }
  for (const std::string& name : own) {
    if (!copied) break;
    copied = copyEntry(folder.folder.get(), name, top.get(), name, formerPath + "/" + name, error);
  }
  if (copied) {
    int mark = -1;
    copied = ::fchmod(top.get(), 0700) == 0 &&
             (mark = ::openat(top.get(), kCopyMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600)) >= 0 &&
             ::fsync(top.get()) == 0 && ::fsync(currentFolder.get()) == 0;
    if (!copied) error = {"stage the copy", errno};
    if (mark >= 0) ::close(mark);
  }
  if (copied && hold) hold(CarryOverPoint::kBeforePublishing);
  if (copied && ::renameat2(currentFolder.get(), staged.c_str(), currentFolder.get(), currentName.c_str(),
                            RENAME_NOREPLACE) != 0) {
    copied = false;
    error = {"publish the copy", errno};
  }
  if (!copied) {
    removeEntryTree(currentFolder.get(), staged);
    return failed(formerPath, currentPath, error, inUse);
  }
  (void)::fsync(currentFolder.get());
  finishFiles(folder.folder.get(), isOwn, top.get(), former);
  if (notOwn.empty()) return {CarryOverOutcome::kCopied, ""};
  return leftAlone(formerPath, current, notOwn, CarryOverOutcome::kCopied);
}

namespace {

// Moves the entry `name` of `from` to the same name in `to`, replacing nothing: by a rename,
// or across file systems by a copy staged beside it, published by an exclusive rename and
// only then removed from `from`.
bool moveEntry(int from, int to, const std::string& name, const std::string& shown, bool copyOnly,
               StepError& error) {
  if (!copyOnly) {
    if (::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) {
      error = {"rename " + shown, errno};
      return false;
    }
  }
  const std::string staged = "." + name + ".carry-over";
  if (existsAt(to, staged)) removeEntryTree(to, staged);
  if (!copyEntry(from, name, to, staged, shown, error)) {
    removeEntryTree(to, staged);
    return false;
  }
  if (::fsync(to) != 0 || ::renameat2(to, staged.c_str(), to, name.c_str(), RENAME_NOREPLACE) != 0) {
    error = {"publish the copy of " + shown, errno};
    removeEntryTree(to, staged);
    return false;
  }
  (void)::fsync(to);
  removeEntryTree(from, name);
  return true;
}

}  // namespace

CarryOver mergeFormerFolder(const UserFolder& former, const UserFolder& current, bool copyOnly) {
  const std::string formerPath = former.path();
  const std::string currentPath = current.path();
  const LeftInUse& inUse = kMergedFolderStays;
  UniqueFd above;
  if (CarryOver locking = lockAbove(split(currentPath).parent, above, formerPath, currentPath, inUse);
      locking.outcome == CarryOverOutcome::kFailed) {
    return locking;
  }
  const OwnFolder into = openOwnFolderBelow(current.root, current.relative);
  if (into.state == OwnFolderState::kMissing) {
    above.reset();
    return carryOverFormerFolder(former, current, copyOnly);
  }
  const OwnFolder from = openOwnFolderBelow(former.root, former.relative);
  switch (from.state) {
    case OwnFolderState::kMissing:
      return {};
    case OwnFolderState::kFailed:
      return failed(formerPath, currentPath, {"open " + from.at, from.error}, inUse);
    case OwnFolderState::kNotOwn:
      if (!somethingAt(formerPath)) return {};
      return {CarryOverOutcome::kLeftAlone, "carry over " + formerPath + " to " + currentPath + ": " +
                                                notOwnEntry(from) + "; it is left where it is"};
    case OwnFolderState::kOwn:
      break;
  }
  if (into.state != OwnFolderState::kOwn) {
    return failed(formerPath, currentPath, {"open " + into.at, into.state == OwnFolderState::kFailed ? into.error : EACCES},
                  inUse);
  }
  StepError error;
  std::vector<std::string> names;
  if (!namesIn(from.folder.get(), formerPath, names, error)) return failed(formerPath, currentPath, error, inUse);
  std::vector<std::string> taken;
  for (const std::string& name : names) {
    if (existsAt(into.folder.get(), name)) {
      taken.push_back(formerPath + "/" + name);
    } else if (!moveEntry(from.folder.get(), into.folder.get(), name, formerPath + "/" + name, copyOnly, error)) {
      return failed(formerPath, currentPath, error, inUse);
    }
  }
  (void)::fsync(into.folder.get());
  (void)::fsync(from.folder.get());
  if (taken.empty()) {
    (void)removeEmptyOwnFolders(former.root, former.relative);
    return {names.empty() ? CarryOverOutcome::kNothingToDo : CarryOverOutcome::kMoved, ""};
  }
  std::string message = "carry over " + formerPath + " to " + currentPath + ": ";
  for (std::size_t i = 0; i < taken.size(); ++i) message += (i == 0 ? "" : ", ") + taken[i];
  message += " already " + std::string(taken.size() == 1 ? "has its name" : "have their names") + " in " +
             currentPath + "; " + (taken.size() == 1 ? "it is" : "they are") + " left where " +
             (taken.size() == 1 ? "it is" : "they are");
  return {CarryOverOutcome::kLeftAlone, message};
}

namespace {

// A test's hold from the environment: at the named point, makes PATH.held and waits until
// something exists at PATH, for at most 30 s. Nothing outside test mode.
CarryOverHold holdForTests(const Environment& environment) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != std::optional<std::string>("1")) return {};
  const std::optional<std::string> named = lookup(environment, "ORVANEL_TEST_CARRY_OVER_HOLD");
  if (!named) return {};
  const std::size_t colon = named->find(':');
  if (colon == std::string::npos) return {};
  const std::string point = named->substr(0, colon);
  std::string release = named->substr(colon + 1);
  if (release.empty()) return {};
  CarryOverPoint at;
  if (point == "between-looks") {
    at = CarryOverPoint::kBetweenLooks;
  } else if (point == "before-publishing") {
    at = CarryOverPoint::kBeforePublishing;
  } else {
    return {};
  }
  return [at, release = std::move(release)](CarryOverPoint reached) {
    if (reached != at) return;
    const int held = ::open((release + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (held >= 0) ::close(held);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat info {};
    while (::lstat(release.c_str(), &info) != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
}

}  // namespace

void carryOverFormerFolders(std::initializer_list<UserFolderRole> roles,
                            const Environment& environment, const std::string& home,
                            const std::function<void(const std::string&)>& report) {
  const bool copyOnly = lookup(environment, "ORVANEL_TEST_MODE") == std::optional<std::string>("1") &&
                        lookup(environment, "ORVANEL_TEST_CARRY_OVER_COPY") == std::optional<std::string>("1");
  const CarryOverHold hold = holdForTests(environment);
  // The places already carried to: an older folder whose place is one of them (the data
  // and the log folder in one XDG folder) joins what is there.
  std::vector<std::string> places;
  for (const UserFolderRole role : roles) {
    const std::optional<UserFolder> former = formerUserFolder(role, home);
    if (!former) continue;
    const UserFolder current = xdgUserFolder(role, environment, home);
    const bool shared = std::find(places.begin(), places.end(), current.path()) != places.end();
    places.push_back(current.path());
    CarryOver done;
    if (formerFolderIsShared(role)) {
      done = carryOverFormerFiles(*former, current, isAppPreferencesFileName, hold);
    } else if (shared) {
      done = mergeFormerFolder(*former, current, copyOnly);
    } else {
      done = carryOverFormerFolder(*former, current, copyOnly, hold);
    }
    if (!done.message.empty() && report) report(done.message);
  }
}

}  // namespace orvanel
