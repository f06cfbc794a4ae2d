// A free name is reserved by creating its .trashinfo exclusively; the item is then renamed
// into files/, and the reservation is withdrawn when the rename fails.
#include "platform/trash/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/missing_folders.h"
#include "base/percent_encoding.h"
#include "base/private_directory.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace orvanel::platform {
namespace {

Error errorFrom(int number) { return Error{errnoMessage("", number)}; }

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `path` a real, owner-only folder of the user when missing; an existing one must be
// a real folder of the user (not a link).
int ensureTrashFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return EACCES;
  return 0;
}

int ensureTrashLayout(const std::string& trash) {
  if (int error = ensureTrashFolder(trash)) return error;
  if (int error = ensureTrashFolder(trash + "/files")) return error;
  return ensureTrashFolder(trash + "/info");
}

// The folder on whose file system `path` lies that is the top of that mount.
std::string mountTop(const std::string& path, dev_t device) {
  std::string current = parentOf(path);
  while (current != "/") {
    const std::string parent = parentOf(current);
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
    current = parent;
  }
  return current;
}

std::string deletionDate(const Clock& clock) {
  const time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
  struct tm parts {};
  localtime_r(&now, &parts);
  char text[32];
  const std::size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(text, length);
}

struct TrashPlace {
  std::string folder;
  std::string top;  // empty for the home trash, whose Path= lines are absolute
};

Result<std::string> moveInto(const TrashPlace& place, const std::string& path, const Clock& clock) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::string info = "[Trash Info]\nPath=";
  if (place.top.empty()) {
    info += escapeTrashPath(path);
  } else {
    info += escapeTrashPath(path.substr(place.top == "/" ? 1 : place.top.size() + 1));
  }
  info += "\nDeletionDate=" + deletionDate(clock) + "\n";

  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string infoPath = place.folder + "/info/" + candidate + ".trashinfo";
    const std::string target = place.folder + "/files/" + candidate;
    UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return errorFrom(errno);
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
      ::unlink(infoPath.c_str());
      continue;
    }
    if (::write(fd.get(), info.data(), info.size()) != static_cast<ssize_t>(info.size()) || ::fsync(fd.get()) != 0) {
      const int error = errno != 0 ? errno : EIO;
      ::unlink(infoPath.c_str());
      return errorFrom(error);
    }
    fd.reset();
    if (::rename(path.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(infoPath.c_str());
      return errorFrom(error);
    }
    return target;
  }
  return errorFrom(EEXIST);
}

}  // namespace

std::string escapeTrashPath(const std::string& path) { return percentEncodePath(path); }

FreedesktopTrash::FreedesktopTrash(const std::string& dataHome, const Clock& clock)
    : clock_(clock) {
  homeTrash_ = lexicallyNormalPath(dataHome + "/Trash");
}

FreedesktopTrash::FreedesktopTrash(const Environment& environment, const std::string& home,
                                   const Clock& clock)
    : FreedesktopTrash(userDataHome(environment, home), clock) {}

Result<std::string> FreedesktopTrash::moveToTrash(const std::string& path) {
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) return errorFrom(errno);

  // Missing parents of the home trash (the data home) are made owner-only; existing ones
  // stay as they are. A failure shows in the layout check below.
  (void)makeMissingFolders(parentOf(homeTrash_));
  struct stat home {};
  const bool homeUsable = ensureTrashLayout(homeTrash_) == 0 && ::stat(homeTrash_.c_str(), &home) == 0;
  if (homeUsable && home.st_dev == item.st_dev) return moveInto({homeTrash_, ""}, path, clock_);

  const std::string top = mountTop(path, item.st_dev);
  const std::string uid = std::to_string(::geteuid());
  const std::string shared = (top == "/" ? "" : top) + "/.Trash";
  struct stat sharedInfo {};
  if (::lstat(shared.c_str(), &sharedInfo) == 0 && S_ISDIR(sharedInfo.st_mode) && (sharedInfo.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + uid;
    struct stat mineInfo {};
    if (ensureTrashLayout(mine) == 0 && ::stat(mine.c_str(), &mineInfo) == 0 && mineInfo.st_dev == item.st_dev) {
      return moveInto({mine, top}, path, clock_);
    }
  }
  const std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
  const int error = ensureTrashLayout(own);
  struct stat ownInfo {};
  if (error == 0 && ::stat(own.c_str(), &ownInfo) == 0 && ownInfo.st_dev == item.st_dev) {
    return moveInto({own, top}, path, clock_);
  }
  return errorFrom(error != 0 ? error : EXDEV);
}

}  // namespace orvanel::platform
