// ConfinedRoot: a folder opened once, below which every open of the local tools is
// confined by the kernel, so that neither "..", a link nor a folder swapped for a link
// while a command runs reaches a file outside it.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

class ConfinedRoot {
 public:
  // Opens `path` (absolute and standardized) as a folder this process may list and search.
  // Links in `path` itself are followed: the root is the caller's own choice. Fails with
  // "root_unavailable" and a message naming the root and the reason, for example
  // "root /a/b is not usable: No such file or directory" (or "Not a directory",
  // "Permission denied").
  static ToolResult<ConfinedRoot> open(const std::string& path);

  ConfinedRoot(ConfinedRoot&&) noexcept = default;
  ConfinedRoot& operator=(ConfinedRoot&&) noexcept = default;

  // The path the root was opened with.
  const std::string& path() const { return path_; }

  // Opens `path` below the root with `flags` plus O_CLOEXEC and O_NOFOLLOW. `path` is the
  // root's own path, or that path followed by "/" and a relative path without ".."
  // components; anything else fails with EXDEV. A link met on the way is followed only
  // while it stays below the root (an absolute link or one that leaves fails with EXDEV;
  // more than 40 links with ELOOP), and a link as the last component is never followed
  // (ELOOP). Returns an invalid descriptor with errno set on failure.
  UniqueFd openBelow(std::string_view path, int flags) const;

 private:
  ConfinedRoot(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
};

// The two ways openBelow confines an open, exposed so that both are tested on any kernel.
// `relative` is "." or a relative path without ".." components. openBeneath asks the
// kernel (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) and falls back on
// openBeneathByWalk only when the kernel lacks openat2 (ENOSYS); the walk opens one
// component at a time with O_NOFOLLOW, so it refuses every link (ELOOP), even one that
// would stay below the root.
UniqueFd openBeneath(int rootFd, std::string_view relative, int flags);
UniqueFd openBeneathByWalk(int rootFd, std::string_view relative, int flags);

}  // namespace orvanel::engine
