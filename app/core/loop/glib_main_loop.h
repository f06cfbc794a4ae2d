// GlibMainLoop: MainLoop on GLib's global default main context, so it keeps working once
// a toolkit drives that same context. The thread that makes it owns that context until it
// is destroyed: its tasks run on that thread only, whoever else iterates the context.
#pragma once

#include <map>
#include <mutex>

#include "app/core/loop/main_loop.h"

typedef struct _GSource GSource;

namespace orvanel::app {

class GlibMainLoop final : public MainLoop {
 public:
  // `speed` > 1 runs delays and the clock that many times faster. Made on the loop thread,
  // while no other thread owns the default context.
  explicit GlibMainLoop(double speed = 1.0);
  // Destroys every delayed, repeating and descriptor task still registered. Must be
  // destroyed on the loop thread.
  ~GlibMainLoop() override;
  GlibMainLoop(const GlibMainLoop&) = delete;
  GlibMainLoop& operator=(const GlibMainLoop&) = delete;

  void post(LoopTask task) override;
  TaskId runAfter(Duration delay, LoopTask task) override;
  TaskId runEvery(Duration period, LoopTask task) override;
  TaskId watchFd(int fd, FdEvent event, LoopTask task) override;
  void cancel(TaskId id) override;
  const Clock& clock() const override { return clock_; }

  // Runs one iteration of the default context; waits for an event when `mayBlock`.
  void iterate(bool mayBlock);

  struct Entry;  // one registered task; internal

 private:
  unsigned millisecondsFor(Duration delay) const;

  SystemClock clock_;
  double speed_;
  TaskId nextId_ = 1;
  std::map<TaskId, GSource*> sources_;
  friend int dispatchEntry(Entry* entry);
};

}  // namespace orvanel::app
