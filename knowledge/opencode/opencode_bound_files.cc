// Binding the OpenCode file set by descriptor and checking its identity later.
#include "knowledge/opencode/opencode_bound_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

constexpr std::array<const char*, 3> kSuffixes = {"", "-wal", "-shm"};

KnowledgeError unavailable(bool mainFile) {
  return KnowledgeError{mainFile ? codes::kOpencodeOpenFailed : codes::kOpencodeFingerprintFailed,
                        "An OpenCode SQLite component is unavailable or unsafe"};
}

}  // namespace

KnowledgeResult<OpenCodeBoundFiles> OpenCodeBoundFiles::bind(const std::string& database,
                                                             std::int64_t maximumBytes) {
  const std::size_t slash = database.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : database.substr(0, slash));
  const std::string name = slash == std::string::npos ? database : database.substr(slash + 1);
  KnowledgeResult<std::string> verified = PrivateStoreFiles::componentSafePath(parent, false);
  if (!verified) return verified.error();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      maximumBytes < 0) {
    return KnowledgeError{codes::kOpencodeOpenFailed, "The OpenCode path is invalid"};
  }
  OpenCodeBoundFiles bound;
  bound.parentDescriptor_.reset(
      ::open(verified.value().c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!bound.parentDescriptor_.valid()) {
    return KnowledgeError{codes::kOpencodeOpenFailed, "Could not bind the OpenCode directory"};
  }
  for (std::size_t index = 0; index < kSuffixes.size(); ++index) {
    OpenCodeBoundComponent& component = bound.components_[index];
    component.suffix = kSuffixes[index];
    component.name = name + component.suffix;
    const bool mainFile = index == 0;
    // Non-blocking, so that a FIFO put in a file's place is refused instead of waited on.
    UniqueFd descriptor(::openat(bound.parentDescriptor_.get(), component.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.valid()) {
      if (errno == ENOENT && !mainFile) continue;
      return unavailable(mainFile);
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_size < 0) {
      return KnowledgeError{codes::kOpencodeFingerprintFailed,
                            "An OpenCode SQLite component is not a current-user-owned regular "
                            "file"};
    }
    const std::int64_t size = status.st_size;
    if (size > maximumBytes || bound.totalBytes_ > maximumBytes - size) {
      return KnowledgeError{codes::kOpencodeDatabaseTooLarge,
                            "The OpenCode main database and journals exceed their aggregate "
                            "byte limit"};
    }
    bound.totalBytes_ += size;
    component.descriptor = std::move(descriptor);
    component.status = status;
  }
  bound.path_ = (verified.value() == "/" ? "" : verified.value()) + "/" + name;
  return bound;
}

KnowledgeStatus OpenCodeBoundFiles::validateIdentity() const {
  for (const OpenCodeBoundComponent& component : components_) {
    struct stat now {};
    const bool found = ::fstatat(parentDescriptor_.get(), component.name.c_str(), &now,
                                 AT_SYMLINK_NOFOLLOW) == 0;
    if (!component.status.has_value()) {
      if (found || errno != ENOENT) {
        return KnowledgeError{codes::kOpencodeSnapshotChanged,
                              "The OpenCode SQLite file set changed during read"};
      }
      continue;
    }
    if (!found || !S_ISREG(now.st_mode) || now.st_uid != ::geteuid() ||
        now.st_dev != component.status->st_dev || now.st_ino != component.status->st_ino) {
      return KnowledgeError{codes::kOpencodeSnapshotChanged,
                            "An OpenCode SQLite file identity changed during read"};
    }
  }
  return {};
}

bool OpenCodeBoundFiles::walModeWithoutLog() const {
  if (components_[1].status.has_value() || components_[2].status.has_value()) return false;
  unsigned char versions[2] = {0, 0};
  ssize_t count = 0;
  do {
    count = ::pread(components_[0].descriptor.get(), versions, sizeof versions, 18);
  } while (count < 0 && errno == EINTR);
  return count == 2 && versions[0] == 2 && versions[1] == 2;
}

}  // namespace orvanel::knowledge
