// A partial copy is removed only when the name says whose it is and that process is gone:
// a copy still at work keeps its partial, and files of another shape are never touched.
#include "engine/reliability/partial_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool partialCopyOwnerEnded(const PartialCopyOwner& owner, const platform::ProcessTable& table) {
  const std::optional<platform::ProcessStat> stat = table.stat(owner.pid);
  if (!stat) return !table.probe(owner.pid);
  return stat->zombie || stat->startSeconds != owner.startSeconds ||
         stat->startMicroseconds != owner.startMicroseconds;
}

void removeAbandonedPartialCopies(int folder, const platform::ProcessTable& table) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  // Collected first, removed after: the folder is not changed while it is being read.
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    const std::optional<PartialCopyOwner> owner = partialCopyOwner(name);
    if (!owner) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (partialCopyOwnerEnded(*owner, table)) abandoned.emplace_back(name);
  }
  ::closedir(entries);
  // Ignoring failures on purpose: another copy may have removed the same partial first.
  for (const std::string& name : abandoned) (void)::unlinkat(folder, name.c_str(), 0);
}

}  // namespace orvanel::engine
