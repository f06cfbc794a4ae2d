// The memory log's file work: the directory, the lock, reading every version and appending
// one. Both files are opened without following a link and without blocking, and judged by
// fstat before anything is read or locked.
#include "knowledge/memory/local_memory_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "base/missing_folders.h"
#include "base/system_error.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// Room past the size a log had when it was opened, to find its end or what was added since.
// Small enough that reading a short log takes no more memory than the log itself needs.
constexpr std::int64_t kReadChunkBytes = 65536;
constexpr std::int64_t kTailChunkBytes = 65536;
constexpr char kSyncJournalName[] = ".sync-import-journal.json";

KnowledgeError recordTooLarge() {
  return {codes::kMemoryRecordTooLarge, "local memory record exceeds the configured safety limit"};
}
KnowledgeError logCorrupt() {
  return {codes::kMemoryLogCorrupt, "local memory log contains invalid JSON"};
}
KnowledgeError logUnreadable() {
  return {codes::kMemoryReadFailed, "could not read the local memory log"};
}

bool privateRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// write(2) until the buffer is gone. An interrupted or empty write is not retried: the
// append fails and is undone.
bool writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Reads exactly `size` bytes at `offset`, repeating interrupted reads.
bool readAt(int fd, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// Where the last line of an open log of `size` bytes starts: just after its last line feed
// before `size`, or 0. Looks back at most `limit` bytes; nothing when the line is longer or
// a read fails (the flag tells which).
std::optional<std::int64_t> lastLineStart(int fd, std::int64_t size, std::int64_t limit,
                                          bool& readFailed) {
  readFailed = false;
  std::string chunk;
  std::int64_t end = size;
  while (end > 0 && size - end <= limit) {
    const std::int64_t begin = std::max<std::int64_t>(0, end - kTailChunkBytes);
    chunk.resize(static_cast<std::size_t>(end - begin));
    if (!readAt(fd, chunk.data(), chunk.size(), begin)) {
      readFailed = true;
      return std::nullopt;
    }
    const std::size_t feed = chunk.find_last_of('\n');
    if (feed != std::string::npos) {
      const std::int64_t start = begin + static_cast<std::int64_t>(feed) + 1;
      if (size - start > limit) return std::nullopt;
      return start;
    }
    end = begin;
  }
  if (end == 0 && size <= limit) return std::int64_t{0};
  return std::nullopt;
}

}  // namespace

LocalMemoryStore::LocalMemoryStore(std::string directory, std::int64_t maximumLogBytes,
                                   std::int64_t maximumRecordBytes, const Clock& clock)
    : directory_(std::move(directory)),
      logURL_(directory_ + "/memory-entries.jsonl"),
      lockURL_(directory_ + "/memory-entries.lock"),
      maximumLogBytes_(maximumLogBytes),
      maximumRecordBytes_(maximumRecordBytes),
      clock_(&clock) {}

KnowledgeStatus LocalMemoryStore::prepareDirectory() const {
  if (std::error_code made = makeMissingFolders(directory_); made) {
    return KnowledgeError{codes::kKnowledgeFailed,
                          errnoMessage("mkdir " + directory_, made.value()), made.value()};
  }
  // A folder that is 0700 already needs no change, which a read-only file system refuses.
  struct stat info {};
  if ((::stat(directory_.c_str(), &info) != 0 || (info.st_mode & 07777) != 0700) &&
      ::chmod(directory_.c_str(), 0700) != 0) {
    const int error = errno;
    return KnowledgeError{codes::kMemoryPermissionsFailed,
                          "could not secure the local memory directory: " + errnoMessage(directory_, error), error};
  }
  return {};
}

KnowledgeResult<UniqueFd> LocalMemoryStore::acquireLock(bool exclusive) const {
  UniqueFd lock(::open(lockURL_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                       0600));
  // A reader on a read-only file system shares the lock through a descriptor for reading
  // (the lock file is never written); a writer could write nothing there.
  if (!lock.valid() && errno == EROFS && !exclusive) {
    lock = UniqueFd(::open(lockURL_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!lock.valid() && errno == ENOENT) errno = EROFS;
  }
  if (!lock.valid()) {
    const int error = errno;
    // A lock that cannot be had for the file system says so, naming the file.
    return KnowledgeError{codes::kMemoryLockFailed,
                          "could not open the local memory lock" +
                              (error == EROFS ? ": " + errnoMessage(lockURL_, error) : std::string()),
                          error};
  }
  struct stat info {};
  bool secured = ::fstat(lock.get(), &info) == 0 && privateRegularFile(info);
  if (secured) {
    int locked;
    do {
      locked = ::flock(lock.get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    secured = locked == 0;
  }
  if (!secured) {
    return KnowledgeError{codes::kMemoryLockFailed, "could not secure the local memory lock"};
  }
  return lock;
}

void LocalMemoryStore::releaseLock(UniqueFd lock) {
  if (!lock.valid()) return;
  // Ignoring the result on purpose: the close below releases the lock in any case.
  (void)::flock(lock.get(), LOCK_UN);
}

KnowledgeResult<UniqueFd> LocalMemoryStore::lockForWriting() const {
  if (KnowledgeStatus prepared = prepareDirectory(); !prepared) return prepared.error();
  KnowledgeResult<UniqueFd> lock = acquireLock(true);
  if (!lock) return lock.error();
  // A journal means an import stopped half-way: the live log may be the import's, and
  // recovery may still replace or remove it. Nothing may be written until it has run.
  struct stat info {};
  const std::string journal = directory_ + "/" + kSyncJournalName;
  if (::fstatat(AT_FDCWD, journal.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    releaseLock(std::move(lock).value());
    return syncImportBusy();
  }
  return lock;
}

KnowledgeResult<std::vector<MemoryEntry>> LocalMemoryStore::entries() const {
  struct stat info {};
  if (::stat(logURL_.c_str(), &info) != 0 && errno == ENOENT) return std::vector<MemoryEntry>();
  if (KnowledgeStatus prepared = prepareDirectory(); !prepared) return prepared.error();
  KnowledgeResult<UniqueFd> lock = acquireLock(false);
  if (!lock) return lock.error();
  KnowledgeResult<std::vector<MemoryEntry>> read = entriesLocked();
  releaseLock(std::move(lock).value());
  return read;
}

KnowledgeResult<std::vector<MemoryEntry>> LocalMemoryStore::entriesLocked() const {
  struct stat info {};
  if (::stat(logURL_.c_str(), &info) != 0 && errno == ENOENT) return std::vector<MemoryEntry>();
  UniqueFd log(::open(logURL_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!log.valid()) {
    return memoryLogUnopened(errno);
  }
  if (::fstat(log.get(), &info) != 0 || !privateRegularFile(info) || info.st_size < 0 ||
      info.st_size > maximumLogBytes_) {
    return KnowledgeError{codes::kMemoryLogInvalid,
                          "local memory log must be private, regular, and within its limit"};
  }
  std::string content;
  // One chunk more than the size: the last read, which finds the end, needs room too.
  content.reserve(static_cast<std::size_t>(info.st_size + kReadChunkBytes));
  std::int64_t total = 0;
  while (total <= maximumLogBytes_) {
    // What the log held when opened, at once, then a chunk at a time for what it grew by.
    const std::int64_t wanted = std::min(maximumLogBytes_ + 1 - total,
                                         std::max<std::int64_t>(info.st_size - total, 0) + kReadChunkBytes);
    const std::size_t at = content.size();
    content.resize(at + static_cast<std::size_t>(wanted));
    const ssize_t got = ::read(log.get(), content.data() + at, static_cast<std::size_t>(wanted));
    if (got < 0) {
      content.resize(at);
      if (errno == EINTR) continue;
      return logUnreadable();
    }
    content.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
    total += got;
  }
  if (total > maximumLogBytes_) return memoryLogTooLarge();
  log.reset();

  std::vector<MemoryEntry> current;
  std::unordered_map<std::string, std::size_t> placeOf;
  // One entry per line at most: reserved once, so that no entry is moved to grow the list.
  const auto lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
  current.reserve(lines);
  placeOf.reserve(lines);
  std::size_t start = 0;
  while (start < content.size()) {
    const char* feed = static_cast<const char*>(
        std::memchr(content.data() + start, '\n', content.size() - start));
    const std::size_t end = feed ? static_cast<std::size_t>(feed - content.data()) : content.size();
    const std::string_view piece(content.data() + start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (static_cast<std::int64_t>(piece.size()) > maximumRecordBytes_) return recordTooLarge();
    std::optional<MemoryEntry> entry = MemoryEntry::fromLogRecord(piece);
    if (!entry) {
      // The unterminated tail of an append that never returned (it is acknowledged only
      // after its fsync); the next append cuts it off.
      if (feed == nullptr) break;
      return logCorrupt();
    }
    auto [place, added] = placeOf.try_emplace(entry->id, current.size());
    if (added) {
      current.push_back(std::move(*entry));
    } else {
      current[place->second] = std::move(*entry);
    }
  }
  return current;
}

KnowledgeResult<std::string> LocalMemoryStore::encodedLine(const MemoryEntry& entry) const {
  std::string line = entry.logRecord();
  if (static_cast<std::int64_t>(line.size()) > maximumRecordBytes_) return recordTooLarge();
  line += '\n';
  return line;
}

KnowledgeStatus LocalMemoryStore::appendLocked(const MemoryEntry& entry) const {
  KnowledgeResult<std::string> line = encodedLine(entry);
  if (!line) return line.error();

  // Read access too: the end of the log decides whether a line feed or a cut comes first.
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  bool created = false;
  UniqueFd log(::open(logURL_.c_str(), kFlags));
  if (!log.valid() && errno == ENOENT) {
    log = UniqueFd(::open(logURL_.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
    created = log.valid();
    if (!log.valid() && errno == EEXIST) log = UniqueFd(::open(logURL_.c_str(), kFlags));
  }
  if (!log.valid()) {
    return KnowledgeError{codes::kMemoryWriteFailed, "could not open the local memory log", errno};
  }
  struct stat info {};
  if (::fstat(log.get(), &info) != 0 || !privateRegularFile(info)) {
    return KnowledgeError{codes::kMemoryWriteFailed,
                          "local memory log is not a private regular file"};
  }
  auto removeNewLog = [&]() {
    // Ignoring the result on purpose: the failure being reported is the one that matters.
    if (created) (void)::unlink(logURL_.c_str());
  };

  std::int64_t size = info.st_size;
  std::string_view separator;
  if (size > 0) {
    char last = '\n';
    if (!readAt(log.get(), &last, 1, size - 1)) return logUnreadable();
    if (last != '\n') {
      bool readFailed = false;
      const std::optional<std::int64_t> start =
          lastLineStart(log.get(), size, maximumRecordBytes_, readFailed);
      if (readFailed) return logUnreadable();
      if (!start) return recordTooLarge();
      std::string piece(static_cast<std::size_t>(size - *start), '\0');
      if (!readAt(log.get(), piece.data(), piece.size(), *start)) return logUnreadable();
      if (MemoryEntry::fromLogRecord(piece)) {
        separator = "\n";
      } else {
        // The remnant of an append that never returned: no reader counts it, so it goes.
        if (::ftruncate(log.get(), *start) != 0 || ::fsync(log.get()) != 0) {
          return memoryWriteIncomplete();
        }
        size = *start;
      }
    }
  }
  const std::int64_t needed = static_cast<std::int64_t>(separator.size() + line.value().size());
  if (maximumLogBytes_ - size < needed) return memoryLogTooLarge();

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(needed));
  bytes.append(separator);
  bytes.append(line.value());
  if (!writeWhole(log.get(), bytes) || ::fsync(log.get()) != 0) {
    // Take back what was written, so that the log never ends in a torn record.
    if (::ftruncate(log.get(), size) == 0) (void)::fsync(log.get());
    removeNewLog();
    return memoryWriteIncomplete();
  }
  // Ignoring the result on purpose: the mode was checked above; this only narrows it again.
  (void)::fchmod(log.get(), 0600);
  log.reset();
  if (created) {
    // A new name is durable only once its directory is.
    UniqueFd folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0) {
      removeNewLog();
      return memoryWriteIncomplete();
    }
  }
  return {};
}

}  // namespace orvanel::knowledge
