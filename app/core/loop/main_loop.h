// MainLoop: the one thread on which the app's core runs its work, timers and descriptor
// watches. Everything posted or scheduled runs on the loop's thread, one at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "base/clock.h"

namespace orvanel::app {

using LoopTask = std::function<void()>;
// Identifies a delayed, repeating or descriptor task; 0 is never used.
using TaskId = std::uint64_t;

enum class FdEvent { kReadable, kWritable };

class MainLoop {
 public:
  virtual ~MainLoop() = default;

  // Runs `task` on the loop thread soon. The only member that may be called from any thread.
  virtual void post(LoopTask task) = 0;
  // Runs `task` once, `delay` of this loop's monotonic time from now.
  virtual TaskId runAfter(Duration delay, LoopTask task) = 0;
  // Runs `task` every `period` until cancelled; the first run is one period from now.
  virtual TaskId runEvery(Duration period, LoopTask task) = 0;
  // Runs `task` whenever `fd` is readable (or has hung up or failed) or writable, until
  // cancelled. The descriptor must stay open while watched.
  virtual TaskId watchFd(int fd, FdEvent event, LoopTask task) = 0;
  // Cancels a task that has not finished; unknown or finished ids are ignored. A task may
  // cancel itself.
  virtual void cancel(TaskId id) = 0;

  // The clock whose monotonic time the loop's delays are measured on.
  virtual const Clock& clock() const = 0;
};

// The clock's wall time in seconds since 1970, with its fraction: the form in which the
// history and the pages that show it keep times.
inline double wallSeconds(const Clock& clock) {
  return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
}

}  // namespace orvanel::app
