// Every query here goes to the file system afresh; nothing is cached between the checks an
// operation makes before and after its action.
#include "engine/reliability/file_verification.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/private_directory.h"
#include "base/sha256.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kDigestChunk = 1048576;

Error platformError(int number) { return Error{errnoMessage("", number != 0 ? number : EIO)}; }

}  // namespace

std::optional<std::string> verifiedFilePath(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) return std::nullopt;
  const std::string standard = lexicallyNormalPath(text);
  if (standard == "/") return standard;
  const std::size_t slash = standard.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : standard.substr(0, slash);
  const std::string last = standard.substr(slash + 1);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(parent.c_str(), nullptr), &::free);
  const std::string folder = resolved ? std::string(resolved.get()) : parent;
  return (folder == "/" ? "" : folder) + "/" + last;
}

bool FileSnapshot::isRegular() const { return type == S_IFREG; }
bool FileSnapshot::isDirectory() const { return type == S_IFDIR; }

Result<FileSnapshot> fileSnapshot(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return platformError(errno);
  FileSnapshot snapshot;
  snapshot.device = info.st_dev;
  snapshot.inode = info.st_ino;
  snapshot.size = info.st_size;
  snapshot.modified = info.st_mtim;
  snapshot.type = info.st_mode & S_IFMT;
  return snapshot;
}

bool sameFileState(const FileSnapshot& first, const FileSnapshot& second) {
  return first.device == second.device && first.inode == second.inode && first.size == second.size &&
         first.modified.tv_sec == second.modified.tv_sec && first.modified.tv_nsec == second.modified.tv_nsec &&
         first.type == second.type;
}

Result<std::string> fileDigest(const std::string& path, std::uint64_t maxBytes) {
  // Non-blocking, so that a FIFO planted under the name cannot hang the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return platformError(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return Error{"verification requires a bounded regular file"};
  }
  Sha256Stream digest;
  std::vector<char> chunk(kDigestChunk);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return platformError(errno);
    }
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
    if (total > maxBytes) return Error{"file grew beyond verification limit"};
    digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
  }
  return digest.hexDigest();
}

}  // namespace orvanel::engine
