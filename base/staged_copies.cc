/*
 * Finds leftover staged copies by listing an open folder and unlinks them. An entry must first
 * match the name and shape, then prove to be a regular file of the effective user. Both entry
 * points run the same removal loop and differ only in who takes the lock.
 */
#include "base/staged_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

namespace orvanel {
namespace {

bool isLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isUuidCharacter(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
}

bool isStagedCopyOf(std::string_view entry, std::string_view name, StagedCopyShape shape) {
  // With name "a.txt" and six suffix characters the entry must have 5 + 2 + 6 = 13, as
  // ".a.txt.Ab12Cd" has. The exact size keeps the positions used below in range.
  if (entry.size() != name.size() + 2 + shape.length + shape.ending.size() ||
      entry.front() != '.') {
    return false;
  }
  if (entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.') return false;
  const std::string_view suffix = entry.substr(name.size() + 2, shape.length);
  return std::all_of(suffix.begin(), suffix.end(), shape.accepts) &&
         entry.substr(name.size() + 2 + shape.length) == shape.ending;
}

}  // namespace

const StagedCopyShape kTemporaryFileSuffix{6, isLetterOrDigit};
const StagedCopyShape kUuidSuffix{36, isUuidCharacter};
const StagedCopyShape kUuidTemporarySuffix{36, isUuidCharacter, ".tmp"};

void lockFolderAndRemoveAbandonedCopies(int folder, std::string_view name, StagedCopyShape shape) {
  // A signal can interrupt the wait, which then starts again.
  while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
  }
  removeAbandonedCopies(folder, name, shape);
}

void removeAbandonedCopies(int folder, std::string_view name, StagedCopyShape shape) {
  // closedir closes the descriptor it owns, so the listing gets a duplicate. The caller's flock
  // survives that close, because both descriptors share one open file description.
  const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  if (!entries) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!isStagedCopyOf(entry->d_name, name, shape)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      (void)::unlinkat(folder, entry->d_name, 0);
    }
  }
}

}  // namespace orvanel
