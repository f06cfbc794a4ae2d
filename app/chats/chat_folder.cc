// The folder is opened once per operation; names are checked before any file is opened, so
// a folder full of other files costs only its listing.
#include "app/chats/chat_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/chats/chat_thread.h"
#include "base/private_directory.h"
#include "base/regular_file.h"
#include "base/system_error.h"

namespace orvanel::app {
namespace {

constexpr char kChatsBelowData[] = "chats";
constexpr std::string_view kJsonSuffix = ".json";

// Joining a relative path to the current folder here means a later change of that folder does not
// move the chats: "chats" chosen in "/tmp" becomes "/tmp/chats".
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return lexicallyNormalPath(path);
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return lexicallyNormalPath(path);
  return lexicallyNormalPath(std::string(here) + "/" + path);
}

// The longest ancestor of `path` (itself excluded) that exists, and the rest below it.
std::pair<std::string, std::string> splitAtExistingAncestor(const std::string& path) {
  std::string ancestor = path;
  std::string rest;
  // For "/a/b/c" with only "/a" present, the first round gives "/a/b" and "c", the second "/a" and
  // "b/c", and there it stops. Any error but ENOENT also ends the walk, since only ENOENT shows
  // that a folder is missing.
  while (ancestor != "/") {
    const std::size_t slash = ancestor.rfind('/');
    const std::string name = ancestor.substr(slash + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    ancestor = slash == 0 ? "/" : ancestor.substr(0, slash);
    struct stat info {};
    if (::stat(ancestor.c_str(), &info) == 0 || errno != ENOENT) break;
  }
  return {ancestor, rest};
}

bool isThreadFileName(std::string_view name) {
  // The length test comes first because substr(36) throws on a shorter name.
  return name.size() == 36 + kJsonSuffix.size() && name.substr(36) == kJsonSuffix && isUuidText(name.substr(0, 36));
}

}  // namespace

ChatFolder ChatFolder::choose(const std::optional<std::string>& directory, const Environment& environment,
                              const UserFolder& data) {
  if (directory) return ChatFolder(absolutePath(*directory), std::nullopt);
  // An empty value counts as unset: it would put the threads, and the trim that deletes
  // their files, in whatever folder the app runs in.
  const std::optional<std::string> chosen = lookup(environment, "CORVANTIS_CHATS_DIR");
  if (chosen && !chosen->empty()) return ChatFolder(absolutePath(*chosen), std::nullopt);
  const UserFolder standard = data.below(kChatsBelowData);
  // Keeping the UserFolder beside its path is what sends openForWriting down its first branch.
  return ChatFolder(standard.path(), standard);
}

// ChatStore::deleteThread reads errno after an invalid result to tell a missing folder from other
// failures, so nothing that may change errno belongs after the open.
UniqueFd ChatFolder::openExisting() const {
  int raw;
  do {
    raw = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  return UniqueFd(raw);
}

std::error_code ChatFolder::openForWriting(UniqueFd& folder) const {
  if (standard_) return openUserFolder(*standard_, folder);
  // The root has no ancestor to split at; the rest below it would be empty.
  if (path_ == "/") return std::make_error_code(std::errc::permission_denied);
  const auto [root, relative] = splitAtExistingAncestor(path_);
  return openOwnerOnlyDirectoryBelow(root, relative, folder);
}

Result<std::string> ChatFolder::readEntry(int folder, const std::string& name) {
  int raw;
  do {
    // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO. O_NOFOLLOW
    // makes a link fail with ELOOP, which is reported in its own words below.
    raw = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd file(raw);
  if (!file.valid())
    return Error{errno == ELOOP ? name + ": a link, not a file" : lastErrnoMessage(name)};
  struct stat info {};
  // Asks the open descriptor rather than the name, so the owner checked is that of the very file
  // that is read, even if the name is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return Error{lastErrnoMessage(name)};
  if (info.st_uid != ::geteuid()) return Error{name + ": another user's file"};
  return readOpenRegularFile(file.get(), name, kLargestChatFile);
}

void ChatFolder::readThreadFiles(
    const std::function<void(const std::string& name, std::string bytes)>& take,
    const std::function<void(const std::string& name, const std::string& why)>& skip) const {
  const UniqueFd folder = openExisting();
  if (!folder.valid()) return;
  // closedir closes the descriptor that fdopendir was given, so the listing gets a duplicate and
  // `folder` stays open for readEntry.
  const int listed = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  // After a failed fdopendir the duplicate still belongs to this function, and the null pointer
  // closes nothing.
  if (!entries) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries.get())) {
    // Copied because a later readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (!isThreadFileName(name)) continue;
    Result<std::string> bytes = readEntry(folder.get(), name);
    if (bytes.ok()) {
      take(name, std::move(bytes).value());
    } else {
      skip(name, bytes.error());
    }
  }
}

}  // namespace orvanel::app
