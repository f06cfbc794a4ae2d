// Every file operation works relative to one descriptor of the cache's folder. Files are
// opened with O_NONBLOCK so that a FIFO or device in their place is refused by the file
// rule, never waited on.
#include "engine/usage/usage_cache_storage.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/folder_refusal.h"
#include "base/path_walk.h"
#include "base/random_uuid.h"
#include "base/staged_copies.h"
#include "base/unique_fd.h"
#include "engine/usage/usage_line_accounting.h"

namespace orvanel::engine {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

std::string errnoText(int error) { return std::strerror(error); }

int retryOpenAt(int directoryFd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(directoryFd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string canonicalCacheURL(const std::string& location) {
  for (const char* alias : {"/tmp", "/var"}) {
    const std::string prefix(alias);
    if (location != prefix && location.rfind(prefix + "/", 0) != 0) continue;
    char resolved[1024];
    if (::realpath(alias, resolved) == nullptr) return location;
    return std::string(resolved) + location.substr(prefix.size());
  }
  return location;
}

ToolStatus validatePrivateFileDescriptor(int fd, std::uint64_t maximumBytes, const std::string& label) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) == 0 && info.st_nlink == 1 && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= maximumBytes) {
    return toolSuccess();
  }
  return LocalToolError{"usage_cache_permissions",
                        label + " must be singly linked, owner-owned, private, and bounded"};
}

ToolStatus withPrivateCacheDirectory(
    const std::string& location,
    const std::function<ToolStatus(int directoryFd, const std::string& cacheName)>& body) {
  const LocalToolError invalid{"usage_cache_path_invalid", "usage cache path is invalid"};
  if (location.empty() || location.front() != '/') return invalid;
  const std::size_t slash = location.rfind('/');
  const std::string cacheName = location.substr(slash + 1);
  if (cacheName.empty() || cacheName == "." || cacheName == "..") return invalid;
  if (location.find("/./") != std::string::npos || location.find("/../") != std::string::npos) {
    return invalid;
  }
  // The system's part of the path is taken as it is; below it no link is followed.
  PathWalkStart start;
  if (const int failed = startPathWalk(location.substr(0, std::max<std::size_t>(slash, 1)), start)) {
    return LocalToolError{"usage_cache_permissions", errnoText(failed)};
  }
  UniqueFd current = std::move(start.folder);
  if (start.below.empty()) {
    // The cache lies in a system folder itself, opened here for reading too.
    current = UniqueFd(retryOpenAt(current.get(), ".", kFolderFlags));
    if (!current.valid()) return LocalToolError{"usage_cache_permissions", errnoText(errno)};
  }
  for (std::size_t i = 0; i < start.below.size(); ++i) {
    const std::string& component = start.below[i];
    const bool own = i >= start.ownFrom;
    const bool final = i + 1 == start.below.size();
    const std::string shown = walkedPath(start, i + 1);
    UniqueFd next;
    int failed = stepIntoFolder(current.get(), component, own && !final, next);
    if (failed == ENOENT) {
      if (::mkdirat(current.get(), component.c_str(), 0700) != 0 && errno != EEXIST) {
        return LocalToolError{"usage_cache_permissions", shown + " cannot be made: " + errnoText(errno)};
      }
      failed = stepIntoFolder(current.get(), component, own && !final, next);
    }
    // The cache's own folder is opened for reading: its files are synced through it.
    if (failed == 0 && final) {
      next = UniqueFd(retryOpenAt(current.get(), component.c_str(), kFolderFlags));
      if (!next.valid()) failed = errno;
    }
    if (failed != 0) {
      const FolderRule rule = own && !final ? FolderRule::kOwnClosedToWrites : FolderRule::kAny;
      return LocalToolError{"usage_cache_permissions",
                            "usage cache path contains an unsafe component: " +
                                folderEntryRefusal(current.get(), component, shown, failed, rule)};
    }
    current = std::move(next);
  }
  struct stat info {};
  if (::fstat(current.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    const std::string folder = walkedPath(start, start.below.size());
    const std::string broken = brokenFolderRule(folder, info, FolderRule::kOwnerOnly);
    return LocalToolError{"usage_cache_permissions",
                          "usage cache directory must be owner-owned and private" + (broken.empty() ? "" : ": " + broken)};
  }
  return body(current.get(), cacheName);
}

namespace {

// The stored file's bytes, in a buffer of their own sized to the file as it was measured
// (and grown only when the file grew since).
class StoredBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  bool empty() const { return size_ == 0; }

  // Reads the descriptor from its start in pieces of at most 1 MiB, up to 64 MiB and one
  // byte. False on a read error.
  bool read(int fd, std::uint64_t measuredSize) {
    // Room for the size the file has now and the one byte that tells it grew past that
    // size; not filled before the reads.
    std::size_t room = std::min(measuredSize, kUsageCacheMaximumBytes) + 1;
    data_.reset(new char[room]);
    size_ = 0;
    constexpr std::uint64_t kPiece = 1048576;
    for (;;) {
      if (size_ == room) {
        // The file grew since it was measured.
        const std::size_t larger = std::min<std::uint64_t>(room * 2, kUsageCacheMaximumBytes + 1);
        std::unique_ptr<char[]> moved(new char[larger]);
        std::memcpy(moved.get(), data_.get(), size_);
        data_ = std::move(moved);
        room = larger;
      }
      const std::size_t want = std::min<std::uint64_t>(kPiece, room - size_);
      ssize_t got;
      do {
        got = ::read(fd, data_.get() + size_, want);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return false;
      size_ += static_cast<std::size_t>(got);
      if (got == 0 || size_ > kUsageCacheMaximumBytes) return true;
    }
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// The stored cache, and the file's bytes when it is of the current schema: empty when there
// is no file or it is of another schema, so that a save must write one.
struct StoredCache {
  NativeUsageCache cache;
  StoredBytes bytes;
};

ToolResult<StoredCache> loadStoredCache(int directoryFd, const std::string& cacheName) {
  const LocalToolError invalid{"usage_cache_invalid", "usage cache JSON is invalid"};
  const int fd = retryOpenAt(directoryFd, cacheName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return StoredCache{};
    return LocalToolError{"usage_cache_invalid", errnoText(errno)};
  }
  const UniqueFd file(fd);
  if (ToolStatus valid = validatePrivateFileDescriptor(fd, kUsageCacheMaximumBytes, "usage cache"); !valid) {
    return valid.error();
  }
  struct stat info {};
  std::uint64_t measured = 0;
  if (::fstat(fd, &info) == 0 && info.st_size >= 0) measured = static_cast<std::uint64_t>(info.st_size);
  StoredCache stored;
  if (!stored.bytes.read(fd, measured)) return invalid;
  if (stored.bytes.view().size() > kUsageCacheMaximumBytes) return invalid;
  Result<DecodedUsageCache> decoded = decodeUsageCache(stored.bytes.view());
  if (!decoded) return invalid;
  if (decoded.value().otherSchema) return StoredCache{};
  stored.cache = std::move(decoded.value().cache);
  return stored;
}

}  // namespace

ToolResult<NativeUsageCache> loadCache(int directoryFd, const std::string& cacheName) {
  ToolResult<StoredCache> stored = loadStoredCache(directoryFd, cacheName);
  if (!stored) return stored.error();
  return std::move(stored.value().cache);
}

namespace {

// The cache's file text, bounded.
ToolResult<std::string> encodedCache(const NativeUsageCache& cache) {
  Result<std::string> encoded = encodeUsageCache(cache);
  if (!encoded) return LocalToolError{"local_tool_failed", encoded.error()};
  if (encoded.value().size() > kUsageCacheMaximumBytes) {
    return LocalToolError{"usage_cache_too_large", "usage cache exceeds 64 MiB"};
  }
  return std::move(encoded.value());
}

// Replaces the stored cache with `bytes` through a staged file, fsync, rename and a folder
// fsync.
ToolStatus saveEncoded(const std::string& bytes, int directoryFd, const std::string& cacheName,
                       const UsageCacheFileSystem& fileSystem) {
  // Every saver holds the cache's lock from staging to publication: a staged copy found
  // now was left by a saver that was killed.
  removeAbandonedCopies(directoryFd, cacheName, kUuidTemporarySuffix);
  const std::optional<std::string> unique = randomUuid(UuidLetters::upper);
  if (!unique) return LocalToolError{"usage_cache_write_failed", errnoText(EIO)};
  const std::string temporary = "." + cacheName + "." + *unique + ".tmp";
  const int fd = retryOpenAt(directoryFd, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LocalToolError{"usage_cache_write_failed", errnoText(errno)};
  UniqueFd file(fd);
  const auto finish = [&](ToolStatus status) {
    file.reset();
    // The staged name is gone after a successful rename; otherwise nothing may stay behind.
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    return status;
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      return finish(LocalToolError{"usage_cache_write_failed", errnoText(put == 0 ? EIO : errno)});
    }
    written += static_cast<std::size_t>(put);
  }
  if (::fsync(fd) != 0) return finish(LocalToolError{"usage_cache_write_failed", errnoText(errno)});
  if (fileSystem.renameat(directoryFd, temporary.c_str(), directoryFd, cacheName.c_str()) != 0) {
    return finish(LocalToolError{"usage_cache_write_failed", errnoText(errno)});
  }
  if (::fsync(directoryFd) != 0) {
    return finish(LocalToolError{"usage_cache_write_failed", errnoText(errno)});
  }
  return finish(toolSuccess());
}

}  // namespace

ToolStatus saveCache(const NativeUsageCache& cache, int directoryFd, const std::string& cacheName,
                     const UsageCacheFileSystem& fileSystem) {
  ToolResult<std::string> encoded = encodedCache(cache);
  if (!encoded) return encoded.error();
  return saveEncoded(encoded.value(), directoryFd, cacheName, fileSystem);
}

ToolStatus withLockedCache(const std::string& location,
                           const std::function<ToolStatus(NativeUsageCache&)>& body,
                           const UsageCacheFileSystem& fileSystem) {
  return withPrivateCacheDirectory(location, [&](int directoryFd, const std::string& cacheName) -> ToolStatus {
    const std::string lockName = cacheName + ".lock";
    int fd = retryOpenAt(directoryFd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = retryOpenAt(directoryFd, lockName.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
      if (fd < 0 && errno == EEXIST) {
        fd = retryOpenAt(directoryFd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      }
    }
    // On a read-only file system the lock is taken through a descriptor for reading (the
    // lock file is never written): a run that finds nothing new answers, one that must
    // save fails at the save.
    if (fd < 0 && errno == EROFS) {
      fd = retryOpenAt(directoryFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) errno = EROFS;
    }
    if (fd < 0) return LocalToolError{"usage_cache_lock_failed", errnoText(errno)};
    const UniqueFd lock(fd);
    if (ToolStatus valid = validatePrivateFileDescriptor(fd, 1, "usage cache lock"); !valid) return valid;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return LocalToolError{"usage_cache_lock_failed", "could not lock usage cache"};
    ToolStatus outcome = [&]() -> ToolStatus {
      ToolResult<StoredCache> stored = loadStoredCache(directoryFd, cacheName);
      if (!stored) return stored.error();
      NativeUsageCache& cache = stored.value().cache;
      if (ToolStatus ran = body(cache); !ran) return ran;
      // A call that changed nothing leaves the file alone: no write, no flush. Whether it
      // did is found by comparing the text the cache would have with the stored bytes piece
      // by piece, without building that text.
      const StoredBytes& before = stored.value().bytes;
      if (!before.empty() && usageCacheEncodesTo(cache, before.view())) return toolSuccess();
      ToolResult<std::string> encoded = encodedCache(cache);
      if (!encoded) return encoded.error();
      return saveEncoded(encoded.value(), directoryFd, cacheName, fileSystem);
    }();
    ::flock(fd, LOCK_UN);
    return outcome;
  });
}

}  // namespace orvanel::engine
