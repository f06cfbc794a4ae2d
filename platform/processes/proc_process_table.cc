// The process table of this machine, read from /proc, with signals sent through pidfds.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>

#include "base/unique_fd.h"
#include "platform/processes/process_table.h"

namespace orvanel::platform {
namespace {

constexpr std::size_t kArgumentBlockMaxBytes = 1'048'576;
constexpr std::size_t kExecutablePathMaxBytes = 4096;

// Reads a whole /proc file up to `limit` bytes; nothing when it cannot be opened or read,
// or holds more than `limit` bytes.
std::optional<std::string> readProcFile(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

bool allDigits(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

class ProcProcessTable final : public ProcessTable {
 public:
  std::vector<pid_t> processIDs() const override {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return pids;
    while (const dirent* entry = ::readdir(dir)) {
      if (!allDigits(entry->d_name)) continue;
      pid_t pid = 0;
      const char* end = entry->d_name + std::char_traits<char>::length(entry->d_name);
      const auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
      if (ec == std::errc() && ptr == end && pid >= 1) pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
  }

  std::optional<ProcessStat> stat(pid_t pid) const override {
    if (pid < 1) return std::nullopt;
    const std::optional<std::int64_t> boot = bootSeconds();
    if (!boot) return std::nullopt;
    return statWithBoot(pid, *boot);
  }

  std::vector<std::pair<pid_t, ProcessStat>> processStats() const override {
    std::vector<std::pair<pid_t, ProcessStat>> stats;
    // One boot time for the whole scan: /proc/stat costs as much to read as a process's
    // own record, and a scan that read it per process paid for the table twice.
    const std::optional<std::int64_t> boot = bootSeconds();
    if (!boot) return stats;
    for (const pid_t pid : processIDs()) {
      if (std::optional<ProcessStat> record = statWithBoot(pid, *boot)) stats.emplace_back(pid, *record);
    }
    return stats;
  }

  std::optional<std::string> executablePath(pid_t pid) const override {
    if (pid < 1) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[kExecutablePathMaxBytes];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  std::optional<std::string> argumentBlock(pid_t pid) const override {
    if (pid < 1) return std::nullopt;
    std::optional<std::string> block =
        readProcFile("/proc/" + std::to_string(pid) + "/cmdline", kArgumentBlockMaxBytes);
    if (!block || block->empty()) return std::nullopt;
    return block;
  }

  bool probe(pid_t pid) const override {
    if (pid < 1) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
  }

  pid_t ownProcessGroup() const override { return ::getpgrp(); }

  SignalOutcome signalChecked(pid_t pid, int signal,
                              const std::function<bool()>& stillOurs) override {
    if (pid < 1) return SignalOutcome::kGone;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) return errno == ESRCH ? SignalOutcome::kGone : SignalOutcome::kFailed;
    // The pidfd now names one process for good; what the check reads about the id is about
    // that process unless it has exited, and then the signal below finds it gone.
    if (!stillOurs()) return SignalOutcome::kNotOurs;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0) {
      return SignalOutcome::kSent;
    }
    return errno == ESRCH ? SignalOutcome::kGone : SignalOutcome::kFailed;
  }

  bool signalGroup(pid_t group, int signal) override {
    if (group <= 1) return false;
    return ::kill(-group, signal) == 0;
  }

 private:
  // Read on every call: only a stepped wall clock moves it, and then a start time no longer
  // compares equal, which refuses a signal rather than sending one.
  static std::optional<std::int64_t> bootSeconds() {
    const std::optional<std::string> text = readProcFile("/proc/stat", 1 << 20);
    if (!text) return std::nullopt;
    return bootTimeFromSystemStat(*text);
  }

  std::optional<ProcessStat> statWithBoot(pid_t pid, std::int64_t boot) const {
    const std::optional<std::string> text =
        readProcFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    return parseProcessStat(*text, boot, ticks_);
  }

  std::int64_t ticks_ = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
};

std::optional<std::int64_t> parseWhole(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ProcessTable& systemProcessTable() {
  static ProcProcessTable table;
  return table;
}

std::optional<ProcessStat> parseProcessStat(std::string_view text, std::int64_t bootSeconds,
                                            std::int64_t ticksPerSecond) {
  if (ticksPerSecond <= 0 || ticksPerSecond > 1'000'000) return std::nullopt;
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || text.find('(') > close) return std::nullopt;
  // Fields from the state on: field 3 is index 0 here.
  std::vector<std::string_view> fields;
  std::size_t at = close + 1;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    fields.push_back(text.substr(at, end - at));
    at = end;
  }
  if (fields.size() < 20) return std::nullopt;
  if (fields[0].size() != 1) return std::nullopt;
  const std::optional<std::int64_t> group = parseWhole(fields[2]);
  const std::optional<std::int64_t> ticks = parseWhole(fields[19]);
  if (!group || !ticks || *ticks < 0 || *group < 0 || *group > 0x7fffffff) return std::nullopt;
  ProcessStat stat;
  stat.zombie = fields[0] == "Z" || fields[0] == "X";
  stat.processGroup = static_cast<pid_t>(*group);
  stat.startSeconds = bootSeconds + *ticks / ticksPerSecond;
  stat.startMicroseconds = (*ticks % ticksPerSecond) * (1'000'000 / ticksPerSecond);
  return stat;
}

std::optional<std::int64_t> bootTimeFromSystemStat(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("btime ")) return parseWhole(line.substr(6));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace orvanel::platform
