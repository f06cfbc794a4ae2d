// Appends under an exclusive flock on the lock file, so records of concurrent engine
// processes never interleave and a rotation never races another process's write.
#include "engine/audit/audit_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/user_folders.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "engine/audit/audit_record.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine::AuditLog {
namespace {

constexpr std::uint64_t kReadWindowBytes = 8388608;
constexpr Duration kLockPatience = std::chrono::seconds(2);
constexpr Duration kLockPollInterval = std::chrono::milliseconds(5);

std::string folderOf(const std::string& filePath) {
  const std::size_t slash = filePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return filePath.substr(0, slash);
}

// Size of a regular file of ours; 0 when missing; -errno otherwise (EACCES for a link,
// a non-regular file or a foreign owner).
std::int64_t fileSize(const std::string& filePath) {
  struct stat info {};
  if (::lstat(filePath.c_str(), &info) != 0) return errno == ENOENT ? 0 : -errno;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return -EACCES;
  return static_cast<std::int64_t>(info.st_size);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Runs `body` holding the exclusive lock of `lockPath`. A holder that keeps the lock
// beyond kLockPatience of `clock` makes this fail with EWOULDBLOCK rather than wait
// forever.
template <typename Body>
int withLockOn(int lock, Clock& clock, Body body) {
  const MonotonicTime deadline = clock.monotonicNow() + kLockPatience;
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return EWOULDBLOCK;
    if (clock.monotonicNow() >= deadline) return EWOULDBLOCK;
    clock.sleepFor(kLockPollInterval);
  }
  const int result = body();
  ::flock(lock, LOCK_UN);
  return result;
}

template <typename Body>
int withLock(const std::string& lockPath, Clock& clock, Body body) {
  const int opened = openPrivateRegularFile(lockPath, O_RDWR | O_CREAT);
  if (opened < 0) return -opened;
  UniqueFd lock(opened);
  // Closing the descriptor also drops the lock; unlocking first keeps the order plain.
  return withLockOn(lock.get(), clock, body);
}

// Whether `filePath` is still the file open at `fd` (not replaced, not rotated away).
bool stillAt(const std::string& filePath, int fd) {
  struct stat named {};
  struct stat open {};
  return ::lstat(filePath.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int rotate(const std::string& logPath) {
  auto generation = [&](int n) { return logPath + "." + std::to_string(n); };
  auto shift = [&](const std::string& from, const std::string& to) -> int {
    const std::int64_t fromSize = fileSize(from);
    if (fromSize < 0) return static_cast<int>(-fromSize);
    if (fromSize == 0) return 0;
    const std::int64_t toSize = fileSize(to);
    if (toSize < 0) return static_cast<int>(-toSize);
    if (toSize > 0 && ::unlink(to.c_str()) != 0) return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
  };
  // A rotation cut short leaves a missing generation: shifting only the generations below
  // that gap fills it, so no generation is dropped twice.
  int gap = 3;
  for (int n = 1; n <= 2 && gap == 3; ++n) {
    const std::int64_t size = fileSize(generation(n));
    if (size < 0) return static_cast<int>(-size);
    if (size == 0) gap = n;
  }
  for (int n = gap - 1; n >= 1; --n) {
    if (const int error = shift(generation(n), generation(n + 1))) return error;
  }
  return shift(logPath, generation(1));
}

// Whether the log is missing, empty or ends with a line feed; false also when its last
// byte cannot be read. A write cut short (a full disk) leaves a line without its end.
bool endsWithWholeLineAt(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (info.st_size == 0) return true;
  char last = 0;
  ssize_t count;
  do {
    count = ::pread(fd, &last, 1, info.st_size - 1);
  } while (count < 0 && errno == EINTR);
  return count == 1 && last == '\n';
}

bool endsWithWholeLine(const std::string& logPath) {
  const int fd = openPrivateRegularFile(logPath, O_RDONLY);
  if (fd == -ENOENT) return true;
  if (fd < 0) return false;
  UniqueFd log(fd);
  return endsWithWholeLineAt(log.get());
}

Json readFailure(std::string_view message) { return failure("audit_read_failed", message); }

// Splits at line feeds only (the writer's framing), dropping one carriage return before
// each; other line-breaking characters inside a record stay part of it.
std::vector<std::string_view> recordLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty()) lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace

std::string path(const Environment& environment, const ProgramFolders& folders) {
  if (auto value = lookup(environment, "ORVANEL_AUDIT_PATH");
      value && !value->empty() && (*value)[0] == '/') {
    return lexicallyNormalPath(*value);
  }
  return folders.logs.below("audit.jsonl").path();
}

std::uint64_t maximumBytesFrom(const std::optional<std::string>& value) {
  if (!value) return kDefaultMaximumBytes;
  const std::optional<std::int64_t> number = parseDecimalInteger(*value);
  if (!number) return kDefaultMaximumBytes;
  if (*number <= static_cast<std::int64_t>(kSmallestMaximumBytes)) return kSmallestMaximumBytes;
  if (*number >= static_cast<std::int64_t>(kDefaultMaximumBytes)) return kDefaultMaximumBytes;
  return static_cast<std::uint64_t>(*number);
}

std::uint64_t maximumBytes(const Environment& environment) {
  return maximumBytesFrom(lookup(environment, "ORVANEL_AUDIT_MAX_BYTES"));
}

int openPrivateRegularFile(const std::string& filePath, int flags) {
  int fd;
  do {
    fd = ::open(filePath.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  UniqueFd file(fd);
  struct stat info {};
  // A second link would let the records be read or replaced from elsewhere. The mode is
  // only changed when it differs: a file marked append-only refuses even that.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink > 1 || ((info.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0)) {
    return -EACCES;
  }
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -EACCES;
  return file.release();
}

std::optional<RecordReserve> reserveRecords(const Environment& environment,
                                            const ProgramFolders& folders) {
  RecordReserve reserve;
  reserve.logPath = path(environment, folders);
  if (ensurePrivateDirectory(folderOf(reserve.logPath))) return std::nullopt;
  const int lock = openPrivateRegularFile(reserve.logPath + ".lock", O_RDWR | O_CREAT);
  if (lock < 0) return std::nullopt;
  reserve.lock = UniqueFd(lock);
  // Read and append: the last byte is checked through it, and a log the system marks
  // append-only still opens.
  const int log = openPrivateRegularFile(reserve.logPath, O_RDWR | O_APPEND | O_CREAT);
  if (log < 0) return std::nullopt;
  reserve.log = UniqueFd(log);
  return reserve;
}

bool append(const Json& request, const Json& response, std::string_view phase, bool audited,
            const Environment& environment, const ProgramFolders& folders, Clock& clock,
            RecordReserve* reserve) {
  if (lookup(environment, "ORVANEL_TEST_MODE") == "1" && request.is_object()) {
    const auto injected = request.find("test_fail_audit_phase");
    if (injected != request.end() && injected->is_string() && *injected == phase) return false;
  }
  if (!audited) return true;

  const std::time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
  const Json record = buildAuditRecord(request, response, phase, static_cast<long>(::getpid()), now);
  const std::string logPath = path(environment, folders);
  // The reserve's files were checked when it was made; its descriptors need no new one.
  const bool reserved = reserve != nullptr && reserve->logPath == logPath && reserve->lock.valid();
  if (!reserved && ensurePrivateDirectory(folderOf(logPath))) return false;
  Result<std::string> text = writeJson(record);
  if (!text) return false;
  const std::string line = text.value() + "\n";
  const std::uint64_t limit = maximumBytes(environment);
  if (line.size() > limit) return false;

  bool written = false;
  const auto body = [&]() -> int {
    const std::int64_t size = fileSize(logPath);
    if (size < 0) return static_cast<int>(-size);
    UniqueFd* kept = reserved && reserve->log.valid() && stillAt(logPath, reserve->log.get())
                         ? &reserve->log
                         : nullptr;
    // A record never continues a torn line: it then starts on a line of its own.
    std::string framed =
        (kept != nullptr ? endsWithWholeLineAt(kept->get()) : endsWithWholeLine(logPath)) ? line
                                                                                         : "\n" + line;
    if (static_cast<std::uint64_t>(size) + framed.size() > limit) {
      // The kept log is rotated away; its descriptor is freed for the new one.
      if (kept != nullptr) kept->reset();
      kept = nullptr;
      if (const int rotation = rotate(logPath)) return rotation;
      framed = line;
    }
    if (kept != nullptr) {
      written = writeAll(kept->get(), framed);
      return 0;
    }
    // Append-only and write-only: a file the system lets us only append to still works.
    const int fd = openPrivateRegularFile(logPath, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return -fd;
    UniqueFd log(fd);
    written = writeAll(log.get(), framed);
    return 0;
  };
  const int error = reserved ? withLockOn(reserve->lock.get(), clock, body)
                             : withLock(logPath + ".lock", clock, body);
  return error == 0 && written;
}

Json read(std::int64_t limit, const Environment& environment, const ProgramFolders& folders) {
  const std::size_t kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 1000));
  const int fd = openPrivateRegularFile(path(environment, folders), O_RDONLY);
  if (fd == -ENOENT) {
    return ok(Json{{"operation", "audit_read"},
                   {"entries", Json::array()},
                   {"count", 0},
                   {"bounded", true},
                   {"source", "local_redacted_audit"}});
  }
  if (fd < 0) return readFailure("the local audit file is unavailable");
  UniqueFd log(fd);
  struct stat info {};
  if (::fstat(log.get(), &info) != 0)
    return readFailure("the local audit file could not be inspected");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t window = std::min(size, kReadWindowBytes);
  if (::lseek(log.get(), static_cast<off_t>(size - window), SEEK_SET) < 0) {
    return readFailure("the local audit file could not be positioned");
  }
  std::string bytes(window, '\0');
  std::size_t filled = 0;
  while (filled < window) {
    const ssize_t count = ::read(log.get(), bytes.data() + filled, window - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return readFailure("the local audit file could not be read");
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  const std::string text = validUtf8(bytes);
  std::vector<std::string_view> lines = recordLines(text);
  // The window may begin inside a record when the file is larger than the window.
  if (size > kReadWindowBytes && !lines.empty()) lines.erase(lines.begin());
  const std::size_t first = lines.size() > kept ? lines.size() - kept : 0;
  Json entries = Json::array();
  for (std::size_t i = first; i < lines.size(); ++i) {
    Result<Json> parsed = parseJsonDocument(lines[i]);
    if (parsed && parsed.value().is_object()) entries.push_back(std::move(parsed).value());
  }
  const std::size_t count = entries.size();
  return ok(Json{{"operation", "audit_read"},
                 {"entries", std::move(entries)},
                 {"count", count},
                 {"bounded", true},
                 {"source", "local_redacted_audit"}});
}

bool isWritable(const Environment& environment, const ProgramFolders& folders) {
  const std::string logPath = path(environment, folders);
  if (ensurePrivateDirectory(folderOf(logPath))) return false;
  const int fd = openPrivateRegularFile(logPath, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string unwritableReason(const Environment& environment, const ProgramFolders& folders) {
  const std::string logPath = path(environment, folders);
  if (std::string folder = privateDirectoryRefusal(folderOf(logPath)); !folder.empty()) {
    return "the audit log cannot be kept in " + folderOf(logPath) + ": " + folder;
  }
  for (const std::string& file : {logPath + ".lock", logPath}) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) continue;
    if (std::string broken = brokenPrivateFileRule(file, info); !broken.empty()) return broken;
  }
  return "";
}

}  // namespace orvanel::engine::AuditLog
