// Discovery: our own walk with openat/fdopendir and fstatat(AT_SYMLINK_NOFOLLOW).
#include "knowledge/readers/transcript_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/system_error.h"
#include "base/unique_fd.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge::TranscriptDiscovery {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// A folder that cannot be opened or listed is passed over, except for want of descriptors
// or memory: that says nothing about the folder, and passing it over would make every
// transcript in it look removed.
KnowledgeStatus passedOver(const std::string& path, int error) {
  if (error != EMFILE && error != ENFILE && error != ENOMEM) return {};
  return KnowledgeError{codes::kSourceDiscoveryFailed,
                        errnoMessage("Could not open " + path, error), error};
}

class Walk {
 public:
  Walk(Provider provider, std::int64_t maximumFiles, std::int64_t maximumEntries,
       const KnowledgeIndexDeadline* deadline)
      : provider_(provider),
        maximumFiles_(maximumFiles),
        maximumEntries_(maximumEntries),
        deadline_(deadline) {}

  // Walks the open directory `fd` whose path is `path`.
  KnowledgeStatus walk(int fd, const std::string& path, bool atRoot) {
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
      const int error = errno;
      ::close(fd);
      return passedOver(path, error);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (deadline_) {
        if (KnowledgeStatus checked = deadline_->check(); !checked) return checked;
      }
      if (++entries_ > maximumEntries_) {
        return KnowledgeError{codes::kSourceDiscoveryLimit,
                              "Transcript discovery exceeded the entry safety limit"};
      }
      struct stat info {};
      if (::fstatat(::dirfd(directory.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) continue;  // gone since it was listed
        return KnowledgeError{codes::kSourceDiscoveryFailed,
                              errnoMessage("Could not read " + path + "/" + name, error)};
      }
      if (S_ISLNK(info.st_mode)) continue;
      const std::string child = path + "/" + name;
      if (provider_ == Provider::kGrok || provider_ == Provider::kAntigravity) {
        if (!atRoot || !S_ISDIR(info.st_mode)) continue;
        KnowledgeResult<bool> added = sessionFolder(child);
        if (!added) return added.error();
        if (provider_ == Provider::kGrok && added.value()) {
          if (KnowledgeStatus nested = nestedGrokSessions(::dirfd(directory.get()), name, child);
              !nested) {
            return nested;
          }
        }
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        const int childFd = ::openat(::dirfd(directory.get()), name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
          if (KnowledgeStatus passed = passedOver(child, errno); !passed) return passed;
          continue;
        }
        if (KnowledgeStatus walked = walk(childFd, child, false); !walked) return walked;
      } else if (S_ISREG(info.st_mode) && (isLineTranscript(name) || isCodexDocument(name))) {
        if (KnowledgeStatus added = add(child, info); !added) return added;
      }
    }
    return {};
  }

  static bool isLineTranscript(const std::string& name) {
    return name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0;
  }

  // The older Codex program's single-document session, "rollout-*.json".
  bool isCodexDocument(const std::string& name) const {
    return provider_ == Provider::kCodex && name.starts_with("rollout-") && name.size() > 5 &&
           name.compare(name.size() - 5, 5, ".json") == 0;
  }

  std::vector<FoundFile> take() {
    std::sort(files_.begin(), files_.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
    return std::move(files_);
  }

 private:
  // Adds the folder's transcript; true when it held one.
  KnowledgeResult<bool> sessionFolder(const std::string& folder) {
    std::vector<std::string> candidates;
    if (provider_ == Provider::kGrok) {
      candidates = {folder + "/chat_history.jsonl"};
    } else {
      candidates = {folder + "/.system_generated/logs/transcript_full.jsonl",
                    folder + "/.system_generated/logs/transcript.jsonl"};
    }
    for (const std::string& candidate : candidates) {
      struct stat info {};
      if (::lstat(candidate.c_str(), &info) != 0) continue;
      if (!S_ISREG(info.st_mode)) continue;
      if (KnowledgeStatus added = add(candidate, info); !added) return added.error();
      return true;
    }
    return false;
  }

  // A Grok sub-agent keeps its session folder inside its parent's: the folders inside a
  // session folder (`name` in the directory `parentFd`) that hold a transcript are
  // sessions too, and so on down. Each folder looked at counts as an entry.
  KnowledgeStatus nestedGrokSessions(int parentFd, const std::string& name,
                                     const std::string& folder) {
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return passedOver(folder, errno);
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
      const int error = errno;
      ::close(fd);
      return passedOver(folder, error);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
      const std::string child = entry->d_name;
      if (child.empty() || child[0] == '.') continue;
      names.push_back(child);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& child : names) {
      struct stat info {};
      if (::fstatat(::dirfd(directory.get()), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(info.st_mode)) {
        continue;
      }
      if (deadline_) {
        if (KnowledgeStatus checked = deadline_->check(); !checked) return checked;
      }
      if (++entries_ > maximumEntries_) {
        return KnowledgeError{codes::kSourceDiscoveryLimit,
                              "Transcript discovery exceeded the entry safety limit"};
      }
      KnowledgeResult<bool> added = sessionFolder(folder + "/" + child);
      if (!added) return added.error();
      if (!added.value()) continue;
      if (KnowledgeStatus nested = nestedGrokSessions(::dirfd(directory.get()), child,
                                                       folder + "/" + child);
          !nested) {
        return nested;
      }
    }
    return {};
  }

  KnowledgeStatus add(const std::string& file, const struct stat& info) {
    if (static_cast<std::int64_t>(files_.size()) >= maximumFiles_) {
      return KnowledgeError{codes::kSourceDiscoveryLimit,
                            "Transcript discovery exceeded the file safety limit"};
    }
    files_.push_back(FoundFile{file, static_cast<std::int64_t>(info.st_size),
                               static_cast<double>(info.st_mtim.tv_sec) +
                                   static_cast<double>(info.st_mtim.tv_nsec) / 1e9});
    return {};
  }

  Provider provider_;
  std::int64_t maximumFiles_;
  std::int64_t maximumEntries_;
  const KnowledgeIndexDeadline* deadline_;
  std::int64_t entries_ = 0;
  std::vector<FoundFile> files_;
};

}  // namespace

bool rootIsDirectory(const std::string& root) {
  struct stat info {};
  return ::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

KnowledgeResult<std::vector<FoundFile>> filesWithStatus(Provider provider, const std::string& root,
                                                        std::int64_t maximumFiles,
                                                        std::int64_t maximumEntries,
                                                        const KnowledgeIndexDeadline* deadline) {
  if (maximumFiles < 1 || maximumEntries < 1) {
    return KnowledgeError{codes::kSourceDiscoveryLimit,
                          "Transcript discovery limits must be positive"};
  }
  if (provider == Provider::kOpencode) return std::vector<FoundFile>();
  const std::string path = PrivateStoreFiles::normalizedSecurityPath(root);
  // The root itself may be a link (a linked ~/.codex); nothing below it is followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (KnowledgeStatus passed = passedOver(path, errno); !passed) return passed.error();
    return std::vector<FoundFile>();
  }
  if (deadline) {
    if (KnowledgeStatus checked = deadline->check(); !checked) {
      ::close(fd);
      return checked.error();
    }
  }
  Walk walk(provider, maximumFiles, maximumEntries, deadline);
  if (KnowledgeStatus walked = walk.walk(fd, path == "/" ? "" : path, true); !walked) {
    return walked.error();
  }
  return walk.take();
}

KnowledgeResult<std::vector<std::string>> files(Provider provider, const std::string& root,
                                                std::int64_t maximumFiles,
                                                std::int64_t maximumEntries,
                                                const KnowledgeIndexDeadline* deadline) {
  KnowledgeResult<std::vector<FoundFile>> found =
      filesWithStatus(provider, root, maximumFiles, maximumEntries, deadline);
  if (!found) return found.error();
  std::vector<std::string> paths;
  paths.reserve(found.value().size());
  for (FoundFile& file : found.value()) paths.push_back(std::move(file.path));
  return paths;
}

}  // namespace orvanel::knowledge::TranscriptDiscovery
