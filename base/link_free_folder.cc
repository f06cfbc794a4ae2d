// One walk serves the check before a write and the write itself, so that what a refusal
// says is what the write would have met.
#include "base/link_free_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/folder_refusal.h"
#include "base/path_text.h"
#include "base/path_walk.h"
#include "base/system_error.h"

namespace orvanel {
namespace {

// The entry `name` of `parent` (shown as `shown`) refused with `error`.
LinkFreeFolderError refusalOf(int parent, const std::string& name, const std::string& shown,
                              int error) {
  std::string why;
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    why = brokenFolderRule(shown, info, FolderRule::kAny);
    // Said as the open that refused to follow it says it.
    if (S_ISLNK(info.st_mode)) error = ELOOP;
  }
  if (why.empty()) why = errnoMessage(shown, error);
  return {error, name + " (errno " + std::to_string(error) + "): " + why};
}

enum class Walk { kCheck, kOpen, kOpenOrMake };

// The walk down to `location`; a check ends with an invalid descriptor at the first
// missing folder, an open answers the last folder open search-only.
Result<UniqueFd, LinkFreeFolderError> walkTo(const std::string& location, Walk walk) {
  const std::string path = lexicallyNormalPath(location);
  if (path.empty() || path.front() != '/')
    return LinkFreeFolderError{EINVAL, errnoMessage(location, EINVAL)};
  PathWalkStart start;
  if (const int failed = startPathWalk(path, start)) {
    return LinkFreeFolderError{failed, errnoMessage(path, failed)};
  }
  UniqueFd current = std::move(start.folder);
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const std::string& name = start.below[i];
    const std::string shown = walkedPath(start, i + 1);
    UniqueFd next;
    int failed = stepIntoFolder(current.get(), name, false, next);
    if (failed == ENOENT && walk == Walk::kCheck) return UniqueFd();
    if (failed == ENOENT && walk == Walk::kOpenOrMake) {
      // Another writer may make it meanwhile; the step below judges whatever is there.
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return LinkFreeFolderError{error, errnoMessage("mkdir " + shown, error)};
      }
      failed = stepIntoFolder(current.get(), name, false, next);
    }
    if (failed != 0) return refusalOf(current.get(), name, shown, failed);
    current = std::move(next);
  }
  return current;
}

}  // namespace

std::optional<LinkFreeFolderError> linkOnTheWayTo(const std::string& folder) {
  Result<UniqueFd, LinkFreeFolderError> walked = walkTo(folder, Walk::kCheck);
  if (walked.ok()) return std::nullopt;
  return walked.error();
}

Result<UniqueFd, LinkFreeFolderError> openLinkFreeFolder(const std::string& folder,
                                                         bool makeMissing) {
  Result<UniqueFd, LinkFreeFolderError> walked =
      walkTo(folder, makeMissing ? Walk::kOpenOrMake : Walk::kOpen);
  if (!walked.ok()) return walked;
  // The folder reached, opened again through its own descriptor: no name is looked up.
  UniqueFd listing(::openat(walked.value().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.valid()) return listing;
  return walked;
}

}  // namespace orvanel
