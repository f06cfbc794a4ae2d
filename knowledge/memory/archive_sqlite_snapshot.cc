// The archive snapshot: bind, digest, stage, prove private, prove unchanged.
#include "knowledge/memory/archive_sqlite_snapshot.h"

#include "base/entry_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/sha256.h"

namespace orvanel::knowledge {
namespace {

// 1 MiB, the read size for both digesting and copying. The buffers are vectors, so this much is
// not placed on the stack.
constexpr std::size_t kArchiveBufferBytes = 1048576;
// O_NOFOLLOW covers just the last path component: a link in that place is refused, while links
// higher up are still followed.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Foreign files are never waited on: a FIFO is refused by its type, not blocked on.
constexpr int kInputFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The access time is left out because the digest's own reads may move it. The change time is
// included since it also moves when a file is rewritten and its modification time set back. Two
// entries that are not regular files do not match, however equal they are.
bool sameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_uid == b.st_uid && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && S_ISREG(a.st_mode) && S_ISREG(b.st_mode);
}

// The length is tested first because the unsigned subtraction would wrap for a text shorter than
// its tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The high half of a byte comes first: 0x3f gives "3" and then "f".
std::string hexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// SHA-256 of everything the descriptor reads from offset 0, at most `maximumBytes`.
KnowledgeResult<std::string> digestOfDescriptor(int fd, std::int64_t maximumBytes) {
  // bind(), copy() and matchesCurrent() read through the same descriptor and share its offset, so
  // reading has to start with a rewind.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return KnowledgeError{codes::kArchiveReadFailed, "archive SQLite input could not be read"};
  }
  // The context is held by a unique_ptr so that the early returns below free it too.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return KnowledgeError{codes::kArchiveReadFailed, "archive SQLite input could not be read"};
  }
  std::vector<char> buffer(kArchiveBufferBytes);
  std::int64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (errno == EINTR) continue;
      return KnowledgeError{codes::kArchiveReadFailed, "archive SQLite input could not be read"};
    }
    if (got == 0) break;
    total += got;
    // Tested as the bytes arrive, so a file that keeps growing cannot hold the loop open. Exactly
    // `maximumBytes` is still accepted; one byte more ends the import as changed.
    if (total > maximumBytes) {
      return KnowledgeError{codes::kArchiveChanged, "archive SQLite input grew during import"};
    }
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  // The buffer has room for the largest digest the library produces; `length` comes back as 32 for
  // SHA-256, which gives 64 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return hexOf(digest, length);
}

// write may accept fewer bytes than asked, so the pointer and the remainder advance by what was
// taken. A result of 0 counts as failure; otherwise the loop could spin without progress.
KnowledgeStatus writeAllStaged(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      return KnowledgeError{codes::kArchiveStageFailed, "archive SQLite staging write failed"};
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace

// Binds and digests the inputs, copies them into a private folder, then checks the source once
// more. The order matters: the files are read one after another, so the copies count as one
// consistent state only if nothing had changed by the end.
KnowledgeResult<std::unique_ptr<ArchiveSQLiteSnapshot>> ArchiveSQLiteSnapshot::create(
    const std::string& path, std::int64_t maximumMainBytes, const std::string& temporaryDirectory,
    const MutationHook& mutationHook) {
  if (path.empty() || path[0] != '/') {
    return KnowledgeError{codes::kInvalidArchivePath, "archive SQLite path must be absolute"};
  }
  // Normalization works on the text alone and does not look at the disk: "/a/b/../c.db" becomes
  // "/a/c.db".
  const std::filesystem::path standardized = std::filesystem::path(path).lexically_normal();
  const std::string baseName = standardized.filename().string();
  // A path ending in a slash, such as "/a/b/", has an empty file name and is refused here.
  if (baseName.empty() || baseName == "." || baseName == "..") {
    return KnowledgeError{codes::kInvalidArchivePath, "archive SQLite path has no file name"};
  }
  // Owned from the start, so an early return runs the destructor, which closes what was opened and
  // removes a staging folder if one was made.
  std::unique_ptr<ArchiveSQLiteSnapshot> snapshot(new ArchiveSQLiteSnapshot());
  snapshot->sourcePath_ = standardized.string();
  snapshot->sourceBaseName_ = baseName;
  const std::string parent = standardized.parent_path().string();
  // The parent directory is held open and the inputs are looked up relative to it, so renaming the
  // directory during the import cannot lead later checks to other files.
  snapshot->sourceDirectory_.reset(::open(parent.c_str(), kDirectoryFlags));
  if (snapshot->sourceDirectory_.get() < 0) {
    return KnowledgeError{codes::kInvalidArchiveFile, "archive parent directory is unsafe"};
  }
  struct Input {
    const char* suffix;
    bool required;
    std::int64_t maximumBytes;
  };
  // The main database must exist; SQLite's write-ahead log and shared-memory file may be missing.
  // For "x.db" the names are "x.db", "x.db-wal" and "x.db-shm".
  const Input inputs[] = {{"", true, maximumMainBytes},
                          {"-wal", false, kMaximumArchiveSidecarBytes},
                          {"-shm", false, kMaximumArchiveSidecarBytes}};
  for (const Input& input : inputs) {
    const std::string name = baseName + input.suffix;
    KnowledgeResult<std::optional<BoundFile>> bound =
        bind(name, snapshot->sourceDirectory_.get(), input.required, input.maximumBytes);
    if (!bound) return bound.error();
    if (bound.value()) {
      snapshot->files_.push_back(std::move(*bound.value()));
    } else {
      // Absence is part of the recorded state: it enters the source digest, and the name must
      // still be missing in the final check.
      snapshot->initialAbsentNames_.insert(name);
    }
  }
  // The journal is checked before staging begins. It is kept apart from `files_`, so it is neither
  // copied nor part of the source digest.
  if (KnowledgeStatus journal = snapshot->bindJournal(); !journal) return journal.error();
  std::vector<DigestLine> lines;
  for (const BoundFile& file : snapshot->files_) {
    lines.push_back({file.name, file.length, file.digest});
  }
  snapshot->sourceDigest_ = aggregateDigest(std::move(lines), snapshot->initialAbsentNames_);
  if (KnowledgeStatus made = snapshot->makeStagingDirectory(temporaryDirectory); !made) {
    return made.error();
  }
  // From here on the destructor removes the staging folder on every failure.
  for (const BoundFile& file : snapshot->files_) {
    if (KnowledgeStatus copied = snapshot->copy(file); !copied) return copied.error();
  }
  // copy() syncs the contents of the files; syncing the folder makes their names durable as well.
  if (::fsync(snapshot->stagingDescriptor_.get()) != 0) {
    return KnowledgeError{codes::kArchiveStageFailed, "archive staging could not be synced"};
  }
  // The folder was already checked when it was created; this repeats the check after the copies,
  // to show that the path still leads to the directory they were written into.
  if (KnowledgeStatus privateStaging =
          verifyPrivateStaging(snapshot->stagingDirectory_, snapshot->stagingDescriptor_.get());
      !privateStaging) {
    return privateStaging.error();
  }
  // The hook runs after the copies and before the last comparison, so a source change it makes is
  // noticed. An error from it ends the import.
  if (mutationHook) {
    if (KnowledgeStatus hooked = mutationHook(); !hooked) return hooked.error();
  }
  if (KnowledgeStatus unchanged = snapshot->verifySourceUnchanged(); !unchanged) {
    return unchanged.error();
  }
  return snapshot;
}

ArchiveSQLiteSnapshot::~ArchiveSQLiteSnapshot() { removeStaging(); }

void ArchiveSQLiteSnapshot::removeStaging() {
  // Closes the descriptor and later clears the path, so a second call, such as the destructor's
  // after a failed makeStagingDirectory(), does nothing.
  stagingDescriptor_.reset();
  if (stagingDirectory_.empty()) return;
  const std::filesystem::path staging(stagingDirectory_);
  // The folder is removed by name relative to its opened parent, the parent's last component not
  // being followed if it is a link.
  UniqueFd parent(::open(staging.parent_path().c_str(), kDirectoryFlags));
  if (parent.get() >= 0) removeEntryTree(parent.get(), staging.filename().string());
  stagingDirectory_.clear();
}

KnowledgeResult<std::optional<ArchiveSQLiteSnapshot::BoundFile>> ArchiveSQLiteSnapshot::bind(
    const std::string& name, int directory, bool required, std::int64_t maximumBytes) {
  struct stat entry {};
  // The name is examined before it is opened and without following links, so a link shows up as a
  // link and is refused by the type test below.
  if (::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a name that does not exist counts as absent. Other failures, such as a denied lookup,
    // are errors even for an optional file.
    if (errno == ENOENT) {
      if (!required) return std::optional<BoundFile>();
      return KnowledgeError{codes::kArchiveNotFound, "archive SQLite database does not exist"};
    }
    return KnowledgeError{codes::kInvalidArchiveFile,
                          "archive SQLite inputs must be regular files"};
  }
  if (!S_ISREG(entry.st_mode)) {
    return KnowledgeError{codes::kInvalidArchiveFile,
                          "archive SQLite inputs must be regular files"};
  }
  BoundFile file;
  file.name = name;
  file.descriptor.reset(::openat(directory, name.c_str(), kInputFlags));
  if (file.descriptor.get() < 0) {
    return KnowledgeError{codes::kInvalidArchiveFile,
                          "archive SQLite input could not be opened safely"};
  }
  // The type is tested again on the opened descriptor, because the name may have been given to
  // another file since the first look. This status is also the one later comparisons use.
  if (::fstat(file.descriptor.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    return KnowledgeError{codes::kInvalidArchiveFile,
                          "archive SQLite inputs must be regular files"};
  }
  // A file exactly at its limit is accepted.
  if (file.status.st_size < 0 || file.status.st_size > maximumBytes) {
    const bool sidecar = endsWith(name, "-wal") || endsWith(name, "-shm");
    return KnowledgeError{
        sidecar ? codes::kArchiveSidecarTooLarge : codes::kArchiveDatabaseTooLarge,
        "archive SQLite input exceeds its byte limit"};
  }
  file.length = file.status.st_size;
  KnowledgeResult<std::string> digest = digestOfDescriptor(file.descriptor.get(), maximumBytes);
  if (!digest) return digest.error();
  file.digest = std::move(digest).value();
  // Device and inode together identify a file. If they differ, the name led to one file when
  // examined and to another when opened.
  if (file.status.st_dev != entry.st_dev || file.status.st_ino != entry.st_ino) {
    return KnowledgeError{codes::kArchiveChanged, "archive SQLite file changed while opening"};
  }
  return std::optional<BoundFile>(std::move(file));
}

// A rollback journal whose header is not zeroed belongs to a write in progress (or to a
// crashed one): the main file may then hold uncommitted pages, so such a source is refused
// rather than copied torn. An empty or zeroed journal, left by a finished commit, is inert.
KnowledgeStatus ArchiveSQLiteSnapshot::bindJournal() {
  // Absence is remembered, not just accepted, because checkJournal() runs again at the end and
  // then requires the journal to be still missing.
  const std::string name = sourceBaseName_ + "-journal";
  KnowledgeResult<std::optional<BoundFile>> bound =
      bind(name, sourceDirectory_.get(), false, kMaximumArchiveSidecarBytes);
  if (!bound) return bound.error();
  if (!bound.value()) {
    journalAbsent_ = true;
    return {};
  }
  journal_ = std::move(*bound.value());
  // The same test as in the final check, applied early so that an active journal stops the import
  // before anything is copied.
  return checkJournal();
}

// Runs once while binding and once after staging. It opens the journal by name each time instead
// of using the descriptor in `journal_`, so it judges the file that holds the name now.
KnowledgeStatus ArchiveSQLiteSnapshot::checkJournal() {
  const std::string name = sourceBaseName_ + "-journal";
  if (journalAbsent_) {
    struct stat entry {};
    // Finding the file and failing to look it up are treated alike, since only ENOENT proves that
    // it is still absent.
    if (::fstatat(sourceDirectory_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      return KnowledgeError{codes::kArchiveChanged,
                            "archive SQLite sidecars changed during import"};
    }
    return {};
  }
  UniqueFd current(::openat(sourceDirectory_.get(), name.c_str(), kInputFlags));
  struct stat status {};
  if (current.get() < 0 || ::fstat(current.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return KnowledgeError{codes::kArchiveChanged, "archive SQLite files changed during import"};
  }
  // A journal of size 0 has no header to examine and passes.
  if (status.st_size > 0) {
    char first = 0;
    ssize_t got;
    do {
      // pread takes its own offset. A result of 0 here means that the file was cut short after its
      // size was read, which the next test reports as a change.
      got = ::pread(current.get(), &first, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
      return KnowledgeError{codes::kArchiveChanged, "archive SQLite files changed during import"};
    }
    // One byte is enough: the header of a live SQLite rollback journal starts with a nonzero byte,
    // and zeroing the header clears it.
    if (first != 0) {
      return KnowledgeError{codes::kArchiveChanged, "archive SQLite rollback journal is active"};
    }
  }
  return {};
}

KnowledgeStatus ArchiveSQLiteSnapshot::makeStagingDirectory(const std::string& temporaryDirectory) {
  // realpath resolves the links in the path and allocates the result, which is copied into a
  // string and then has to be released with free.
  char* resolved = ::realpath(temporaryDirectory.c_str(), nullptr);
  if (resolved == nullptr) {
    return KnowledgeError{codes::kArchiveStageFailed, "could not bind private temporary storage"};
  }
  const std::string temporary = resolved;
  std::free(resolved);
  struct stat linkStatus {};
  // The directory must belong to the effective user and give no permission to group or others:
  // 0700 passes, while 0755 leaves 055 under the mask and is refused.
  if (::lstat(temporary.c_str(), &linkStatus) != 0 || !S_ISDIR(linkStatus.st_mode) ||
      linkStatus.st_uid != ::geteuid() || (linkStatus.st_mode & 077) != 0) {
    return KnowledgeError{codes::kArchiveStageFailed, "temporary storage is not private"};
  }
  UniqueFd temporaryFd(::open(temporary.c_str(), kDirectoryFlags));
  if (temporaryFd.get() < 0) {
    return KnowledgeError{codes::kArchiveStageFailed, "could not open private temporary storage"};
  }
  // Confirms that the directory just opened is the one whose owner and mode were examined, and not
  // one put in its place in between.
  struct stat opened {};
  if (::fstat(temporaryFd.get(), &opened) != 0 || opened.st_dev != linkStatus.st_dev ||
      opened.st_ino != linkStatus.st_ino) {
    return KnowledgeError{codes::kArchiveStageFailed, "temporary storage changed while opening"};
  }
  std::string pattern = temporary + "/orvanel-archive.XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so it needs writable memory, and it
  // creates the directory with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return KnowledgeError{codes::kArchiveStageFailed, "could not create private archive staging"};
  }
  char* stagingResolved = ::realpath(pattern.c_str(), nullptr);
  // `stagingDirectory_` is not set yet, so the destructor would not know of the folder; it has to
  // be removed by hand here.
  if (stagingResolved == nullptr) {
    ::rmdir(pattern.c_str());
    return KnowledgeError{codes::kArchiveStageFailed, "could not bind archive staging"};
  }
  stagingDirectory_ = stagingResolved;
  std::free(stagingResolved);
  stagingDescriptor_.reset(::open(stagingDirectory_.c_str(), kDirectoryFlags));
  if (stagingDescriptor_.get() < 0) {
    ::rmdir(pattern.c_str());
    // The folder is already gone, and clearing the path keeps the destructor from trying to remove
    // it again.
    stagingDirectory_.clear();
    return KnowledgeError{codes::kArchiveStageFailed, "could not open archive staging"};
  }
  if (KnowledgeStatus checked = verifyPrivateStaging(stagingDirectory_, stagingDescriptor_.get());
      !checked) {
    removeStaging();
    return checked.error();
  }
  return {};
}

// Examines the folder both through its path and through the descriptor. The copies are written
// through the descriptor while the path is what gets removed, so both must be the same directory,
// owned by the user and closed to others.
KnowledgeStatus ArchiveSQLiteSnapshot::verifyPrivateStaging(const std::string& path,
                                                            int descriptor) {
  struct stat atPath {};
  struct stat atDescriptor {};
  const uid_t user = ::geteuid();
  if (::lstat(path.c_str(), &atPath) != 0 || ::fstat(descriptor, &atDescriptor) != 0 ||
      !S_ISDIR(atPath.st_mode) || atPath.st_dev != atDescriptor.st_dev ||
      atPath.st_ino != atDescriptor.st_ino || atPath.st_uid != user ||
      atDescriptor.st_uid != user || (atPath.st_mode & 077) != 0 ||
      (atDescriptor.st_mode & 077) != 0) {
    return KnowledgeError{codes::kArchiveStageFailed, "archive staging is not private"};
  }
  return {};
}

KnowledgeStatus ArchiveSQLiteSnapshot::copy(const BoundFile& file) {
  const int source = file.descriptor.get();
  // The digest left the offset at the end of the file, so without this rewind the first read would
  // return nothing.
  if (::lseek(source, 0, SEEK_SET) < 0) {
    return KnowledgeError{codes::kArchiveReadFailed, "archive SQLite input could not be read"};
  }
  // O_EXCL requires a new name, so nothing already in the folder is overwritten, and opening
  // relative to the descriptor keeps the copy inside the checked directory.
  UniqueFd target(::openat(stagingDescriptor_.get(), file.name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (target.get() < 0) {
    return KnowledgeError{codes::kArchiveStageFailed, "archive SQLite input could not be staged"};
  }
  std::vector<char> buffer(kArchiveBufferBytes);
  // Copies exactly the length recorded by bind(). With full reads, 2500000 bytes take two of
  // 1048576 and a last one of 402848.
  std::int64_t missing = file.length;
  while (missing > 0) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::int64_t>(missing, kArchiveBufferBytes));
    const ssize_t got = ::read(source, buffer.data(), ask);
    if (got < 0 && errno == EINTR) continue;
    // The end of the file before the recorded length means that it was cut short since it was
    // bound.
    if (got <= 0) {
      return KnowledgeError{codes::kArchiveChanged,
                            "archive SQLite input shortened during staging"};
    }
    if (KnowledgeStatus wrote =
            writeAllStaged(target.get(), buffer.data(), static_cast<std::size_t>(got));
        !wrote) {
      return wrote.error();
    }
    missing -= got;
  }
  // One more byte is requested after the recorded length; receiving it shows that the file has
  // grown since it was bound.
  char extra = 0;
  ssize_t tail;
  do {
    tail = ::read(source, &extra, 1);
  } while (tail < 0 && errno == EINTR);
  if (tail != 0 || ::fsync(target.get()) != 0) {
    return KnowledgeError{codes::kArchiveChanged, "archive SQLite input changed during staging"};
  }
  return {};
}

// Three comparisons, each covering what the others miss: the open file's status, its content, and
// the file now found under the name. The last catches a replacement by rename, which leaves the
// open file's content untouched.
KnowledgeResult<bool> ArchiveSQLiteSnapshot::matchesCurrent(const BoundFile& file, int directory) {
  struct stat now {};
  if (::fstat(file.descriptor.get(), &now) != 0 || !sameStatus(now, file.status)) return false;
  // The recorded length serves as the limit, so growth during this read comes back as an
  // archive-changed error and not as false.
  KnowledgeResult<std::string> digest = digestOfDescriptor(file.descriptor.get(), file.length);
  if (!digest) return digest.error();
  if (digest.value() != file.digest) return false;
  struct stat entry {};
  if (::fstatat(directory, file.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return sameStatus(entry, now);
}

// Accounts for the whole source: names that were missing must still be missing, bound files must
// match, and the journal must be unchanged and inert.
KnowledgeStatus ArchiveSQLiteSnapshot::verifySourceUnchanged() {
  for (const std::string& name : initialAbsentNames_) {
    struct stat entry {};
    if (::fstatat(sourceDirectory_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      return KnowledgeError{codes::kArchiveChanged,
                            "archive SQLite sidecars changed during import"};
    }
  }
  for (const BoundFile& file : files_) {
    KnowledgeResult<bool> same = matchesCurrent(file, sourceDirectory_.get());
    if (!same) return same.error();
    if (!same.value()) {
      return KnowledgeError{codes::kArchiveChanged, "archive SQLite files changed during import"};
    }
  }
  if (KnowledgeStatus journal = checkJournal(); !journal) return journal.error();
  // An inert journal can still have been used by a whole transaction since it was bound, so it
  // must also match its recorded status and digest.
  if (journal_) {
    KnowledgeResult<bool> same = matchesCurrent(*journal_, sourceDirectory_.get());
    if (!same) return same.error();
    if (!same.value()) {
      return KnowledgeError{codes::kArchiveChanged, "archive SQLite files changed during import"};
    }
  }
  return {};
}

// Sorting makes the result independent of the order in which files were bound. Names are part of
// the text, so the same contents under another file name give another digest.
std::string ArchiveSQLiteSnapshot::aggregateDigest(std::vector<DigestLine> files,
                                                   std::set<std::string> absent) {
  std::sort(files.begin(), files.end(),
            [](const DigestLine& a, const DigestLine& b) { return a.name < b.name; });
  std::vector<std::string> lines;
  for (const DigestLine& file : files) {
    // A zero byte separates the fields because it cannot occur in a file name. It is built as a
    // one-character string since the literal "\0" would be appended as an empty one. A line reads
    // name, length, digest.
    lines.push_back(file.name + std::string(1, '\0') + std::to_string(file.length) +
                    std::string(1, '\0') + file.digest);
  }
  // Missing files are listed after the present ones, in the set's sorted order, so a source
  // without a log differs from one with an empty log.
  for (const std::string& name : absent) lines.push_back(name + std::string(1, '\0') + "absent");
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined by a newline with none after the last; changing this, or the order of the
    // lines, would change the digest of an unchanged source.
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return sha256(text);
}

}  // namespace orvanel::knowledge
