// ProcessTable: the operating system's table of processes as browser control reads it:
// which processes exist, their group, state and start time, their program and their
// argument block, and signals that reach exactly the process that was checked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::platform {

// What the kernel's status record says about one process.
struct ProcessStat {
  pid_t processGroup = 0;
  bool zombie = false;  // ended but not reaped, or being torn down
  // Start time since the epoch, exact for the life of the process.
  std::int64_t startSeconds = 0;
  std::int64_t startMicroseconds = 0;
};

// How a checked signal went.
enum class SignalOutcome {
  kSent,
  kGone,       // the process had already exited; nothing was signalled
  kNotOurs,    // the check refused the process now carrying the id; nothing was signalled
  kFailed,     // the signal could not be sent (permission, an invalid signal)
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // Every process id (at least 1) in the table's order; empty when the table is unreadable.
  virtual std::vector<pid_t> processIDs() const = 0;
  // The status record; nothing when the process does not exist or cannot be read.
  virtual std::optional<ProcessStat> stat(pid_t pid) const = 0;
  // The status record of every process of processIDs() whose record can be read, in the
  // table's order: one scan of the whole table, which may share what every record needs
  // (the boot time) instead of reading it once per process.
  virtual std::vector<std::pair<pid_t, ProcessStat>> processStats() const {
    std::vector<std::pair<pid_t, ProcessStat>> stats;
    for (const pid_t pid : processIDs()) {
      if (const std::optional<ProcessStat> record = stat(pid)) stats.emplace_back(pid, *record);
    }
    return stats;
  }
  // The path of the running program; nothing when unreadable.
  virtual std::optional<std::string> executablePath(pid_t pid) const = 0;
  // The raw argument block (arguments each followed by a zero byte, or one retitled string
  // and a single zero byte), at most 1,048,576 bytes; nothing when unreadable or larger.
  virtual std::optional<std::string> argumentBlock(pid_t pid) const = 0;
  // True when a signal-0 probe succeeds or is refused only for lack of permission.
  virtual bool probe(pid_t pid) const = 0;
  // The caller's own process group.
  virtual pid_t ownProcessGroup() const = 0;

  // Takes hold of the process that carries `pid` now, asks `stillOurs` whether it is the
  // one meant, and only then sends `signal` to that very process; a process that exits
  // between the steps is never confused with one that takes its id afterwards.
  virtual SignalOutcome signalChecked(pid_t pid, int signal,
                                      const std::function<bool()>& stillOurs) = 0;
  // Sends `signal` to every process of `group` (which must be above 1); false when it could
  // not be sent (no member left included).
  virtual bool signalGroup(pid_t group, int signal) = 0;
};

// The table of this machine, read from /proc.
ProcessTable& systemProcessTable();

// Parses the text of /proc/PID/stat. The command name in parentheses may hold anything,
// so the fields are read after the last ")": state (field 3), group (field 5) and the start
// time in clock ticks since boot (field 22). `bootSeconds` is btime of /proc/stat and
// `ticksPerSecond` the clock-tick rate. States Z and X count as zombies. Nothing for text
// of another shape.
std::optional<ProcessStat> parseProcessStat(std::string_view text, std::int64_t bootSeconds,
                                            std::int64_t ticksPerSecond);

// btime from the text of /proc/stat; nothing when absent or malformed.
std::optional<std::int64_t> bootTimeFromSystemStat(std::string_view text);

}  // namespace orvanel::platform
