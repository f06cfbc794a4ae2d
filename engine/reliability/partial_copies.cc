// A partial copy is removed only when nobody holds it locked: a copy still at work keeps
// its partial, whatever PID namespace it runs in, and files of another shape are never
// touched.
#include "engine/reliability/partial_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "base/random_uuid.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kTokenLength = 36;

std::string ownerText(const PartialCopyOwner& owner) {
  char micro[8];
  std::snprintf(micro, sizeof micro, "%06lld", static_cast<long long>(owner.startMicroseconds));
  return std::to_string(owner.pid) + "-" + std::to_string(owner.startSeconds) + "." + micro + "-";
}

// Reads the decimal number at the front of `text` up to `stop`, and steps past `stop`.
template <typename Number>
std::optional<Number> takeNumber(std::string_view& text, char stop) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + text.size() || *end != stop) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return value;
}

bool isToken(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr int kCreateAttempts = 16;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` still names the file open at `fd`.
bool stillNamed(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && sameFile(named, open);
}

// Tries to take the partial's lock without waiting; EINTR is retried.
int tryLock(int fd) {
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// The partial `name` in `folder` opened only to judge it, without blocking on anything;
// one that can be neither read nor written stays unopened.
UniqueFd openToJudge(int folder, const char* name) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::openat(folder, name, O_RDONLY | kFlags));
  if (fd.valid() || errno != EACCES) return fd;
  return UniqueFd(::openat(folder, name, O_WRONLY | kFlags));
}

// Removes the partial `name` when it is a regular file of this user that nobody holds
// locked; the lock is taken before, and the name checked again right before, the unlink.
void removeIfAbandoned(int folder, const char* name) {
  struct stat listed {};
  if (::fstatat(folder, name, &listed, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(listed.st_mode) || listed.st_uid != ::geteuid()) return;
  const UniqueFd fd = openToJudge(folder, name);
  if (!fd.valid()) return;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !sameFile(listed, opened)) return;
  // Held by a copy at work, or no lock to be had here: left alone.
  if (tryLock(fd.get()) != 0) return;
  // Ignoring failures on purpose: another copy may have removed the same partial first.
  if (stillNamed(folder, name, fd.get())) (void)::unlinkat(folder, name, 0);
}

}  // namespace

PartialCopyOwner thisProcessAsOwner(const platform::ProcessTable& table) {
  PartialCopyOwner owner{.pid = ::getpid()};
  if (const std::optional<platform::ProcessStat> stat = table.stat(owner.pid)) {
    owner.startSeconds = stat->startSeconds;
    owner.startMicroseconds = stat->startMicroseconds;
  }
  return owner;
}

std::optional<std::string> partialCopyName(const PartialCopyOwner& owner) {
  const std::optional<std::string> token = randomUuid();
  if (!token) return std::nullopt;
  return std::string(kPartialCopyPrefix) + ownerText(owner) + *token;
}

std::optional<PartialCopyOwner> partialCopyOwner(std::string_view name) {
  if (!name.starts_with(kPartialCopyPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPartialCopyPrefix.size());
  const std::string_view whole = rest;
  const std::optional<pid_t> pid = takeNumber<pid_t>(rest, '-');
  if (!pid) return std::nullopt;
  const std::optional<std::int64_t> seconds = takeNumber<std::int64_t>(rest, '.');
  if (!seconds) return std::nullopt;
  const std::optional<std::int64_t> micro = takeNumber<std::int64_t>(rest, '-');
  if (!micro || *pid < 1 || *seconds < 0 || *micro < 0 || *micro > 999999) return std::nullopt;
  const PartialCopyOwner owner{.pid = *pid, .startSeconds = *seconds, .startMicroseconds = *micro};
  // Only the exact form partialCopyName writes: no sign, no leading zeros, six digits.
  if (whole.substr(0, whole.size() - rest.size()) != ownerText(owner) || !isToken(rest))
    return std::nullopt;
  return owner;
}

UniqueFd createLockedPartialCopy(int folder, const PartialCopyOwner& owner, std::string& name) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::optional<std::string> fresh = partialCopyName(owner);
    if (!fresh) break;
    name = *fresh;
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return fd;
    }
    const int locked = tryLock(fd.get());
    // No flock on this file system: no clean-up can judge the partial, so none removes it.
    if (locked == 0 || (locked != EWOULDBLOCK && locked != EAGAIN)) {
      // A clean-up that took it before the lock may have removed it already.
      if (stillNamed(folder, name, fd.get())) return fd;
      continue;
    }
    // A clean-up holds it and is about to remove it: the name is given up.
    if (stillNamed(folder, name, fd.get())) (void)::unlinkat(folder, name.c_str(), 0);
  }
  errno = EEXIST;
  return UniqueFd();
}

void removeAbandonedPartialCopies(int folder) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  // Collected first, judged and removed after: the folder is not changed while it is read.
  std::vector<std::string> partials;
  while (const dirent* entry = ::readdir(entries)) {
    if (partialCopyOwner(entry->d_name)) partials.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : partials) removeIfAbandoned(folder, name.c_str());
}

}  // namespace orvanel::engine
