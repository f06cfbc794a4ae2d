// Taking the store's index lock, waiting for another run within the deadline.
#include "knowledge/runtime/index_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/system_error.h"

namespace orvanel::knowledge {
namespace {

constexpr std::chrono::milliseconds kRetryInterval{10};

KnowledgeError lockFailed(const char* step, int error) {
  return {codes::kIndexLockFailed,
          errnoMessage(std::string(step) + " " + IndexLock::kFileName, error), error};
}

}  // namespace

KnowledgeResult<IndexLock> IndexLock::acquire(int storeFolder,
                                              const KnowledgeIndexDeadline& deadline) {
  int descriptor;
  do {
    descriptor = ::openat(storeFolder, kFileName,
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0 && errno == EROFS) {
    // On a read-only file system nothing can be indexed, yet a run that finds nothing to
    // index still takes the lock: through a descriptor for reading (the file is never
    // written). A lock file that is not there cannot be made there.
    do {
      descriptor = ::openat(storeFolder, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 && errno == ENOENT) errno = EROFS;
  }
  if (descriptor < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return KnowledgeError{codes::kStoreFileUnsafe,
                            "The knowledge index lock is not a regular file"};
    }
    return lockFailed("open", error);
  }
  UniqueFd file(descriptor);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return lockFailed("stat", errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return KnowledgeError{codes::kStoreFileUnsafe,
                          "The knowledge index lock is not a regular file"};
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(file.get(), 0600) != 0) {
    return lockFailed("chmod", errno);
  }
  for (;;) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return IndexLock(std::move(file));
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) return lockFailed("lock", error);
    if (!deadline.check()) {
      return KnowledgeError{codes::kIndexBusy, "Another index run is updating the knowledge store"};
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

}  // namespace orvanel::knowledge
