// Notifications over the provider roots, read into per-source change sets.
#include "knowledge/runtime/source_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "knowledge/readers/transcript_discovery.h"

namespace orvanel::knowledge {
namespace {

constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameInFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The subfolders of `path`, links below it not followed; `path` itself is followed when
// `followPath` (a root that is a link, as discovery follows it). Nothing when the folder is
// gone or no folder at all; nothing at all (no list) when it could not be listed for want
// of descriptors or memory, since its subfolders then go unwatched.
std::optional<std::vector<std::string>> subfolders(const std::string& path, bool followPath) {
  std::vector<std::string> found;
  const auto passing = [](int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
  };
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_DIRECTORY | (followPath ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    if (passing(errno)) return std::nullopt;
    return found;
  }
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isFolder = ::fstatat(::dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(info.st_mode);
    }
    if (isFolder) found.push_back(path + "/" + name);
  }
  ::closedir(folder);
  return found;
}

// "device:inode" of what `path` names, links followed or not; empty when nothing is there.
std::string identityOf(const std::string& path, bool followLinks) {
  struct stat info {};
  const int got = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (got != 0) return {};
  return std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ":" +
         std::to_string(static_cast<std::uint64_t>(info.st_ino));
}

}  // namespace

SourceWatch::SourceWatch(const KnowledgeConfiguration& configuration,
                         std::size_t maximumFoldersPerSource)
    : configuration_(configuration),
      maximumFolders_(maximumFoldersPerSource),
      notifications_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  for (std::size_t index = 0; index < pending_.size(); ++index) {
    pending_[index].fullLook = true;
    if (notifications_.valid()) watched_[index] = watchSource(index);
  }
}

bool SourceWatch::watchTree(std::size_t source, const std::string& path, bool isRoot) {
  // The root itself may be a link (as discovery follows it); nothing below it is followed.
  const std::uint32_t mask = kFolderEvents | IN_ONLYDIR | (isRoot ? 0u : IN_DONT_FOLLOW);
  std::vector<std::string> waiting{path};
  bool first = true;
  while (!waiting.empty()) {
    const std::string folder = std::move(waiting.back());
    waiting.pop_back();
    if (folderCounts_[source] >= maximumFolders_) return false;
    const int wd = ::inotify_add_watch(notifications_.get(), folder.c_str(),
                                       first ? mask : (kFolderEvents | IN_ONLYDIR | IN_DONT_FOLLOW));
    if (wd < 0) {
      // A folder removed since it was listed needs no watch: its removal was noticed by its
      // parent's watch. Anything else (the watch limit, no memory) leaves the tree unwatched.
      if (!first && (errno == ENOENT || errno == ENOTDIR)) continue;
      return false;
    }
    if (first && isRoot) roots_[source] = wd;
    const bool followFolder = first && isRoot;
    first = false;
    // The same folder reached again (a rename inside the tree) keeps its one watch.
    auto [entry, added] = folders_.insert_or_assign(wd, Folder{source, folder});
    (void)entry;
    if (added) ++folderCounts_[source];
    if (configuration_.sources[source].provider == Provider::kOpencode) continue;
    // A folder whose subfolders cannot be listed now leaves the tree unwatched (every
    // refresh then looks at all of it) rather than watched with holes.
    std::optional<std::vector<std::string>> children = subfolders(folder, followFolder);
    if (!children) return false;
    for (std::string& child : *children) waiting.push_back(std::move(child));
  }
  return true;
}

std::string SourceWatch::identityNow(std::size_t index) const {
  const ProviderSource& source = configuration_.sources[index];
  if (source.provider == Provider::kOpencode) {
    // The reader binds the database's folder and opens the database without following it.
    return identityOf(folderOf(source.root), true) + "/" + identityOf(source.root, false);
  }
  if (!TranscriptDiscovery::rootIsDirectory(source.root)) return {};
  return identityOf(source.root, true);
}

bool SourceWatch::watchSource(std::size_t index) {
  forgetSource(index);
  const ProviderSource& source = configuration_.sources[index];
  const std::string before = identityNow(index);
  bool watched = false;
  if (source.provider == Provider::kOpencode) {
    // The database, its log and journal live in its folder; a change to any is a change.
    watched = watchTree(index, folderOf(source.root), true);
  } else {
    if (before.empty()) return false;
    watched = watchTree(index, source.root, true);
  }
  // Paths that moved while the watches were added may hold another folder than the one
  // watched: not watched, so tried again at the next take.
  heldIdentity_[index] = before;
  return watched && identityNow(index) == before;
}

void SourceWatch::forgetSource(std::size_t source) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->second.source != source) {
      ++it;
      continue;
    }
    // Ignoring the answer on purpose: the watch may already be gone with its folder.
    (void)::inotify_rm_watch(notifications_.get(), it->first);
    it = folders_.erase(it);
  }
  folderCounts_[source] = 0;
  roots_[source] = -1;
}

void SourceWatch::read() {
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  while (true) {
    const ssize_t got = ::read(notifications_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing more pending
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        for (SourceChanges& changes : pending_) changes.fullLook = true;
        continue;
      }
      const auto folder = folders_.find(event->wd);
      if (folder == folders_.end()) continue;
      const std::size_t source = folder->second.source;
      SourceChanges& changes = pending_[source];
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // A watched folder went away or moved: what lies below it is no longer known.
        changes.fullLook = true;
        if (event->wd == roots_[source] || (event->mask & IN_IGNORED)) {
          if (event->wd == roots_[source]) watched_[source] = false;
          if (event->mask & IN_IGNORED) {
            folders_.erase(folder);
            --folderCounts_[source];
          }
        }
        continue;
      }
      const bool openCode = configuration_.sources[source].provider == Provider::kOpencode;
      if (event->len == 0) {
        // The watched folder's own attributes: its permissions may now hide what is below.
        if (!openCode) changes.fullLook = true;
        continue;
      }
      const std::string name(event->name);
      const std::string path = folder->second.path + "/" + name;
      if (openCode) {
        if (name.rfind(nameInFolder(configuration_.sources[source].root), 0) == 0) {
          changes.named.insert(configuration_.sources[source].root);
        }
        continue;
      }
      if (event->mask & IN_ISDIR) {
        // A folder appeared, went or was renamed: the files below it are new to the walk.
        changes.fullLook = true;
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && watched_[source]) {
          watched_[source] = watchTree(source, path, false);
        }
        continue;
      }
      changes.named.insert(path);
    }
  }
}

std::array<SourceChanges, 5> SourceWatch::take() {
  if (notifications_.valid()) {
    for (std::size_t index = 0; index < pending_.size(); ++index) {
      // A root that was missing or could not be wholly watched is tried again; until it is
      // watched, its source needs a full look each time (cheap when the root is missing).
      // A watched one whose paths now name something else (a folder above the root renamed,
      // a link re-pointed, the database replaced) is watched afresh from the paths as they
      // are: its old watches say nothing of what is there now.
      if (!watched_[index] || identityNow(index) != heldIdentity_[index]) {
        watched_[index] = watchSource(index);
        pending_[index].fullLook = true;
      }
    }
    read();
  }
  std::array<SourceChanges, 5> taken;
  taken.swap(pending_);
  for (std::size_t index = 0; index < taken.size(); ++index) {
    if (!notifications_.valid() || !watched_[index]) taken[index].fullLook = true;
  }
  return taken;
}

void SourceWatch::keepFullLook(std::size_t source) { pending_[source].fullLook = true; }

void SourceWatch::keepNamed(std::size_t source, const std::string& path) {
  pending_[source].named.insert(path);
}

}  // namespace orvanel::knowledge
