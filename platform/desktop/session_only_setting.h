// SessionOnlySetting: keeps one stored boolean setting of the user's as the user had it
// while a switch that the session offers only through that setting is on. The accessibility
// bus launcher is such a switch: setting its runtime status (org.a11y.Status IsEnabled) on
// also stores org.gnome.desktop.interface toolkit-accessibility, so every later session of
// the user would start with it on.
//
// Before switching, the owner calls rememberBeforeSwitch(): the stored value (true, false or
// never set) is read and written, with this process's identity, to a small restore record
// (written before the switch, so that a process killed after it still leaves what to put
// back). putBack() stores the remembered value again (true and false as values, "never
// set" by forgetting the user's value) and removes the record. A later process calls
// recoverAbandoned() when it starts: a record whose process no longer runs is put back and
// removed; the record of a process that still runs is left to it.
//
// One record serves the user: while one process holds it, another that switches (it found
// the switch off at the same moment) leaves it to that one. Every call is safe from any
// thread; calls are serialized.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace orvanel::platform {

// One stored boolean setting as a settings store keeps it.
class StoredBooleanSetting {
 public:
  virtual ~StoredBooleanSetting() = default;
  // The user's stored value; nothing when the user never set it (the default applies). The
  // error says why the store cannot be read.
  virtual Result<std::optional<bool>> read() = 0;
  // Stores `value`, or forgets the user's value when it is nothing, and returns once the
  // store has taken it; the error says why it did not.
  virtual Result<void> write(std::optional<bool> value) = 0;
};

// A process, told apart from a later one that reuses its id: its start in clock ticks since
// boot and the kernel's boot id.
struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t startTicks = 0;
  std::string bootId;

  bool operator==(const ProcessIdentity&) const = default;
};

// The calling process's identity; nothing when /proc cannot tell it.
std::optional<ProcessIdentity> currentProcessIdentity();
// Whether the process still runs (same boot, same start); reads /proc only.
bool processStillRuns(const ProcessIdentity& process);

class SessionOnlySetting {
 public:
  using StillRuns = std::function<bool(const ProcessIdentity&)>;

  // `setting` must outlive this object. `recordPath` is the restore record's path (its folder
  // must exist); `self` is this process, and `stillRuns` tells whether a record's process
  // still runs.
  SessionOnlySetting(StoredBooleanSetting& setting, std::string recordPath, ProcessIdentity self,
                     StillRuns stillRuns);
  SessionOnlySetting(const SessionOnlySetting&) = delete;
  SessionOnlySetting& operator=(const SessionOnlySetting&) = delete;

  // Puts back what a process that ended without doing so (killed) left in its record, and
  // removes the record. A record of a process that still runs, of this one, or an unreadable
  // store leaves everything as it is; a record that cannot be understood is removed. True
  // when the setting was written.
  bool recoverAbandoned();
  // Called right before switching: remembers the stored value and writes the record. Nothing
  // is remembered when the value is already true (the switch changes nothing then), when the
  // store cannot be read, when another running process holds the record, or when the record
  // cannot be written (then putting back would be impossible after a kill, so nothing
  // claims it). Calling it again while a value is remembered keeps the first one.
  void rememberBeforeSwitch();
  // Called when the switch's owner ends: stores the remembered value again and removes the
  // record. When the store refuses, the record stays for the next start. Later calls, and
  // calls with nothing remembered, do nothing.
  void putBack();
  // Whether a value is remembered (a record of this process's is held).
  bool holdsRecord() const;

 private:
  StoredBooleanSetting& setting_;
  const std::string recordPath_;
  const ProcessIdentity self_;
  const StillRuns stillRuns_;
  mutable std::mutex mutex_;
  // The value remembered before the switch; set while this process holds the record.
  std::optional<std::optional<bool>> earlier_;
};

}  // namespace orvanel::platform
