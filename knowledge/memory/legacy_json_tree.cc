// The bound, verified walk over a session-order tree.
#include "knowledge/memory/legacy_json_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/sha256.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// Walks a session-order tree through directory descriptors and returns the bytes, digest and
// identity of chosen files. bind() fixes the root's device and inode, and scan() checks them
// before and after the recursive walk(), which opens everything relative to a descriptor already
// held. read() keeps the sorted identities as the baseline and derives the tree's digest;
// verifyUnchanged() repeats the scan without keeping content and compares. So read() has to come
// first: until then the baseline is empty and matches only a tree with no selected file.
constexpr int kTreeDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Counts directories and unselected files too, over all levels of one scan; entry 100001 is
// refused.
constexpr std::int64_t kMaximumTreeEntries = 100000;
constexpr std::chrono::seconds kTreeVerification(30);

KnowledgeError treeChanged(const char* message) { return {codes::kLegacySourceChanged, message}; }

// closedir also closes the descriptor that fdopendir took over, so that descriptor needs no owner
// of its own.
struct CloseDirectory {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// Reads exactly the size seen when the entry was listed, then tries one more byte, so that a file
// which shrinks or grows meanwhile is refused instead of being returned in part.
KnowledgeResult<std::string> readSelectedFile(int directory, const std::string& name,
                                              const struct stat& expected) {
  // Non-blocking: a FIFO swapped in after the listing is refused by fstat, never waited on.
  UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return KnowledgeError{codes::kLegacySourceReadFailed,
                          "could not safely open session-order JSON"};
  }
  struct stat status {};
  // The name may point to another file by the time it is opened. Device and inode tie the
  // descriptor to the listed entry, and the size has to agree because the buffer is sized from the
  // listing.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_dev != expected.st_dev || status.st_ino != expected.st_ino ||
      status.st_size != expected.st_size) {
    return treeChanged("session-order JSON changed while opening");
  }
  std::string data(static_cast<std::size_t>(expected.st_size), '\0');
  std::size_t filled = 0;
  // A read may deliver less than asked, so the loop goes on from `filled`. Zero bytes before the
  // buffer is full means the file became shorter.
  while (filled < data.size()) {
    const ssize_t got = ::read(fd.get(), data.data() + filled, data.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return treeChanged("session-order JSON changed while reading");
    filled += static_cast<std::size_t>(got);
  }
  char extra = 0;
  ssize_t tail;
  do {
    tail = ::read(fd.get(), &extra, 1);
  } while (tail < 0 && errno == EINTR);
  // Only end of file at this point proves that the buffer holds the whole file.
  if (tail != 0) return treeChanged("session-order JSON grew while reading");
  return data;
}

}  // namespace

std::string legacyAggregateDigest(std::vector<std::string> lines) {
  // Sorting makes the digest independent of the order in which records were found: {"b", "a"} and
  // {"a", "b"} both hash the text "a", line feed, "b".
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return sha256(text);
}

KnowledgeResult<std::unique_ptr<LegacyJSONTree>> LegacyJSONTree::bind(const std::string& root,
                                                                      int maximumDepth) {
  if (root.empty() || root[0] != '/') {
    return KnowledgeError{codes::kInvalidLegacyPath, "session-order root must be absolute"};
  }
  std::unique_ptr<LegacyJSONTree> tree(new LegacyJSONTree());
  // The normalisation works on the text alone, without asking the file system: "/a/./b/../c"
  // becomes "/a/c".
  tree->root_ = std::filesystem::path(root).lexically_normal().string();
  tree->maximumDepth_ = maximumDepth;
  struct stat linkStatus {};
  if (::lstat(tree->root_.c_str(), &linkStatus) != 0 || !S_ISDIR(linkStatus.st_mode)) {
    return KnowledgeError{codes::kInvalidLegacyPath, "session-order root must be a real directory"};
  }
  tree->rootDescriptor_.reset(::open(tree->root_.c_str(), kTreeDirectoryFlags));
  if (tree->rootDescriptor_.get() < 0) {
    return KnowledgeError{codes::kInvalidLegacyPath,
                          "session-order root could not be bound safely"};
  }
  // lstat and open are separate steps, so the opened directory must be the one examined. The
  // status kept here is the reference for each later verifyRoot().
  if (::fstat(tree->rootDescriptor_.get(), &tree->rootStatus_) != 0 ||
      tree->rootStatus_.st_dev != linkStatus.st_dev ||
      tree->rootStatus_.st_ino != linkStatus.st_ino) {
    return treeChanged("session-order root changed while opening");
  }
  return tree;
}

// Checks the descriptor and the path separately. The descriptor alone would still look right after
// the root had been renamed and another directory put in its place.
KnowledgeStatus LegacyJSONTree::verifyRoot() const {
  struct stat opened {};
  struct stat atPath {};
  if (::fstat(rootDescriptor_.get(), &opened) != 0 || ::lstat(root_.c_str(), &atPath) != 0 ||
      opened.st_dev != rootStatus_.st_dev || opened.st_ino != rootStatus_.st_ino ||
      atPath.st_dev != rootStatus_.st_dev || atPath.st_ino != rootStatus_.st_ino ||
      !S_ISDIR(atPath.st_mode)) {
    return treeChanged("session-order root changed during import");
  }
  return {};
}

// Handles one directory and calls itself for its subdirectories. `components` holds the names from
// the root down to here, while `scan` is shared by all levels, so its counters and limits apply to
// the whole tree. A failure at any level ends the whole walk.
KnowledgeStatus LegacyJSONTree::walk(int directory, const std::vector<std::string>& components,
                                     Scan& scan) {
  // Opening "." gives a new open file description with its own read position. A duplicate of the
  // descriptor would share the position, and a second scan of the root would start where the first
  // one ended.
  const int fd = ::openat(directory, ".", kTreeDirectoryFlags);
  if (fd < 0) {
    return KnowledgeError{codes::kLegacySourceReadFailed,
                          "could not enumerate session-order safely"};
  }
  std::unique_ptr<DIR, CloseDirectory> folder(::fdopendir(fd));
  // fdopendir takes ownership only when it succeeds, so after a failure the descriptor is closed
  // by hand.
  if (!folder) {
    ::close(fd);
    return KnowledgeError{codes::kLegacySourceReadFailed,
                          "could not enumerate session-order safely"};
  }
  const int listed = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    if (scan.deadline->passed()) {
      return legacyMetadataDeadline();
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return KnowledgeError{codes::kInvalidLegacyFile, "session-order contains an unsafe name"};
    }
    if (++scan.entries > kMaximumTreeEntries) {
      return KnowledgeError{codes::kLegacyMetadataTooLarge, "session-order has too many entries"};
    }
    std::vector<std::string> path = components;
    path.push_back(name);
    // The number of components is the entry's depth. With a limit of 4, "a/b/c/gauge.json" passes
    // and anything one level lower is refused, selected or not.
    if (static_cast<int>(path.size()) > maximumDepth_) {
      return KnowledgeError{codes::kLegacyTreeTooDeep,
                            "session-order tree exceeds its depth limit"};
    }
    struct stat status {};
    // Links are not followed, so a link shows up as a link and fails the regular-file test below.
    if (::fstatat(listed, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return treeChanged("session-order entry disappeared");
    }
    if (S_ISDIR(status.st_mode)) {
      // The same check as for files: the directory opened must be the one just listed. `child`
      // stays open during the recursion, so open descriptors grow with depth, not with the number
      // of directories.
      UniqueFd child(::openat(listed, name.c_str(), kTreeDirectoryFlags));
      struct stat opened {};
      if (child.get() < 0 || ::fstat(child.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
          opened.st_ino != status.st_ino) {
        return treeChanged("session-order directory changed");
      }
      if (KnowledgeStatus walked = walk(child.get(), path, scan); !walked) return walked;
      continue;
    }
    // This stands before the name filter on purpose: a link, socket or FIFO refuses the tree
    // whatever its name is.
    if (!S_ISREG(status.st_mode)) {
      return KnowledgeError{codes::kInvalidLegacyFile,
                            "session-order contains a link or special file"};
    }
    if (scan.names->count(name) == 0) continue;
    if (status.st_size < 0 || status.st_size > scan.maximumFileBytes) {
      return KnowledgeError{codes::kLegacyMetadataRecordTooLarge,
                            "session-order JSON exceeds its limit"};
    }
    // The file count is tested before this one is added, the byte total with it included. Under a
    // total of 83886080, twenty files of 4194304 bytes fit exactly and one more byte is refused.
    if (static_cast<std::int64_t>(scan.records.size()) >= scan.maximumFiles ||
        scan.bytes + status.st_size > scan.maximumTotalBytes) {
      return KnowledgeError{codes::kLegacyMetadataTooLarge,
                            "session-order exceeds aggregate limits"};
    }
    scan.bytes += status.st_size;
    KnowledgeResult<std::string> data = readSelectedFile(listed, name, status);
    if (!data) return data.error();
    FileRecord record;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) record.path += '/';
      record.path += path[i];
    }
    record.name = name;
    record.digest = sha256(data.value());
    // Built by count, because the literal "\0" converts to an empty string. File names cannot
    // contain NUL, so neighbouring fields of the identity cannot run into each other.
    const std::string nul(1, '\0');
    record.identity = record.path + nul + std::to_string(status.st_dev) + nul +
                      std::to_string(status.st_ino) + nul + std::to_string(status.st_size) + nul +
                      std::to_string(status.st_mtim.tv_sec) + "." +
                      std::to_string(status.st_mtim.tv_nsec) + nul + record.digest;
    // The digest and identity are complete by now, so the content can be moved out, or dropped
    // when the scan serves only for comparison.
    if (scan.retainData) record.data = std::move(data).value();
    scan.records.push_back(std::move(record));
  }
  return {};
}

KnowledgeResult<std::vector<LegacyJSONTree::FileRecord>> LegacyJSONTree::scan(
    const std::set<std::string>& names, std::int64_t maximumFiles, std::int64_t maximumFileBytes,
    std::int64_t maximumTotalBytes, const ArchiveDeadline& deadline, bool retainData) {
  if (KnowledgeStatus root = verifyRoot(); !root) return root.error();
  Scan state{&names, maximumFiles, maximumFileBytes, maximumTotalBytes, &deadline, retainData, 0, 0,
             {}};
  if (KnowledgeStatus walked = walk(rootDescriptor_.get(), {}, state); !walked) {
    return walked.error();
  }
  if (KnowledgeStatus root = verifyRoot(); !root) return root.error();
  return std::move(state.records);
}

KnowledgeResult<std::vector<LegacyJSONTree::FileRecord>> LegacyJSONTree::read(
    const std::set<std::string>& names, std::int64_t maximumFiles, std::int64_t maximumFileBytes,
    std::int64_t maximumTotalBytes, const ArchiveDeadline& deadline) {
  KnowledgeResult<std::vector<FileRecord>> records =
      scan(names, maximumFiles, maximumFileBytes, maximumTotalBytes, deadline, true);
  if (!records) return records;
  // The old baseline is replaced only after a scan that succeeded; a failed read leaves the
  // earlier baseline and digest in place.
  baseline_.clear();
  std::vector<std::string> lines;
  for (const FileRecord& record : records.value()) {
    baseline_.push_back(record.identity);
    // The line covers path and content but not inode or time: moving a file changes the tree's
    // digest, while an identical copy of the tree elsewhere has the same one.
    lines.push_back(sha256(record.path + std::string(1, '\0') + record.digest));
  }
  std::sort(baseline_.begin(), baseline_.end());
  sourceDigest_ = legacyAggregateDigest(std::move(lines));
  return records;
}

KnowledgeStatus LegacyJSONTree::verifyUnchanged(const Clock& clock) {
  const ArchiveDeadline deadline{&clock, clock.monotonicNow() + kTreeVerification};
  static const std::set<std::string> kNames = {"gauge.json", "finish.json", "audit-report.json"};
  // Names and limits have to match those given to read(), otherwise an untouched tree could
  // compare as changed. A selected file that was added, removed or rewritten alters the identity
  // list; an unselected regular file does not enter it.
  KnowledgeResult<std::vector<FileRecord>> records =
      scan(kNames, 10000, 4194304, 83886080, deadline, false);
  if (!records) return records.error();
  std::vector<std::string> identities;
  for (const FileRecord& record : records.value()) identities.push_back(record.identity);
  std::sort(identities.begin(), identities.end());
  if (identities != baseline_) {
    return treeChanged("session-order source changed during import");
  }
  return {};
}

}  // namespace orvanel::knowledge
