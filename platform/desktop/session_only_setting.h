// SessionOnlySetting: keeps one stored boolean setting of the user's as the user had it
// while a switch that the session offers only through that setting is on. The accessibility
// bus launcher is such a switch: setting its runtime status (org.a11y.Status IsEnabled) on
// also stores org.gnome.desktop.interface toolkit-accessibility, so every later session of
// the user would start with it on.
//
// Every process that relies on the switch (engines, the app) is a holder, listed in one
// record shared by all of them: the value the user had before the switch, and who holds it.
// Before switching, a process calls rememberBeforeSwitch(), which writes the record (the
// value, if no record lies yet, and this process as a holder); a process that finds the
// switch already on while a record lists holders joins them (followHolders()). When a holder
// ends, putBack() takes it off the list; the last live holder stores the remembered value
// again (true and false as values, "never set" by forgetting the user's value) and removes
// the record, unless the user stored a value since the switch: that value stays.
//
// The user's choice wins while holders hold: a holder switches (again) only while the stored
// value is still the record's own (the value remembered, the switch not yet seen on, or the
// switch's true), never over a value the user stored. Every write counts as the user's but
// the switch's own true: a write that leaves the value off (false or never set) is never a
// holder's while holders hold, and neither is anything stored after it, nor a switch found
// off once it was seen on. Holders are told apart from later processes that reuse their id
// by their start time and boot, and a holder that ended without putting back (killed) is
// dropped by the next process that reads the record; when none is left, the next start puts
// the value back (recoverAbandoned()).
//
// The record is changed under an exclusive lock on a file beside it and replaced whole, so
// readers never see half of one. Every call is safe from any thread; calls are serialized.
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
  // How many writes (by any process, this one's included) the store has reported since this
  // object was made that left the value off: false, or never set. 0 from a store that
  // reports none. A store may leave out writes that did not change the value.
  virtual std::uint64_t offWritesSeen() { return 0; }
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
  // What rememberBeforeSwitch() leaves to its caller.
  enum class Switch {
    // Switch now: the stored value is the record's own.
    kGoAhead,
    // Do not switch: the user stored a value while holders held the switch (the user turned
    // it off), and that value stays until every holder ended.
    kUsersChoice,
  };
  using StillRuns = std::function<bool(const ProcessIdentity&)>;

  // `setting` must outlive this object. `recordPath` is the record's path (its folder must
  // exist; the lock file is the same path with ".lock" added); `self` is this process, and
  // `stillRuns` tells whether a holder still runs.
  SessionOnlySetting(StoredBooleanSetting& setting, std::string recordPath, ProcessIdentity self,
                     StillRuns stillRuns);
  SessionOnlySetting(const SessionOnlySetting&) = delete;
  SessionOnlySetting& operator=(const SessionOnlySetting&) = delete;

  // Puts back what holders that all ended without doing so (killed) left in the record, and
  // removes it; a stored value other than the switch's true is the user's and stays. A
  // record with a holder that still runs, or an unreadable store, leaves everything as it
  // is; a record that cannot be understood is removed. True when the setting was written.
  bool recoverAbandoned();
  // Called when the switch is found off, before switching: answers kUsersChoice, and notes it
  // in the record, when live holders hold it and the user stored a value since the switch
  // (this process stays a holder if it was one, and joins none otherwise). Else makes this
  // process a holder and answers kGoAhead, remembering the stored value when no record lies
  // yet or only holders that ended left one with the user's value in it. Nothing is
  // remembered when no record lies and the value is already true (the switch changes nothing
  // then) or the store cannot be read. The error, when the record or its lock cannot be
  // written, names the file and why: the caller must not switch then, since the stored value
  // could never be put back.
  Result<Switch> rememberBeforeSwitch();
  // Called while the switch is on: joins the holders of a record that lists any, so that
  // the value is put back only when this process ends too; notes in the record that the
  // switch was seen on, and a value the user stored since the switch. Does nothing without
  // a record.
  void followHolders();
  // Called when this process ends: takes it off the holders; the last one puts the value
  // back (see above) and removes the record. When the store refuses, the record stays, with
  // no holder, for the next start. Later calls, and calls of a process that holds nothing,
  // do nothing.
  void putBack();
  // Whether this process is a holder.
  bool holdsRecord() const;

 private:
  struct Record;
  // Notes in `record` a write of the user's that this process saw since it joined.
  void noteWritesOfOthers(Record& record);
  void joinLocked(Record& record);

  StoredBooleanSetting& setting_;
  const std::string recordPath_;
  const ProcessIdentity self_;
  const StillRuns stillRuns_;
  mutable std::mutex mutex_;
  bool holding_ = false;
  // The store's writes that left the value off when this process joined, and when it last
  // wrote down what it saw; whether it wrote down that the switch is on.
  std::uint64_t offWritesAtJoin_ = 0;
  std::uint64_t offWritesNoted_ = 0;
  bool onNoted_ = false;
};

}  // namespace orvanel::platform
