// FakeMainLoop: a MainLoop with virtual time for tests. Nothing runs until the test turns
// the loop; time moves only when the test advances it, so time-outs, back-off and the
// watchdog are checked instantly and exactly. Descriptor watches are real: each turn
// polls the watched descriptors without waiting.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/core/loop/main_loop.h"

namespace orvanel::app {

class FakeMainLoop final : public MainLoop, private Clock {
 public:
  FakeMainLoop() = default;
  FakeMainLoop(const FakeMainLoop&) = delete;
  FakeMainLoop& operator=(const FakeMainLoop&) = delete;

  void post(LoopTask task) override;
  TaskId runAfter(Duration delay, LoopTask task) override;
  TaskId runEvery(Duration period, LoopTask task) override;
  TaskId watchFd(int fd, FdEvent event, LoopTask task) override;
  void cancel(TaskId id) override;
  const Clock& clock() const override { return *this; }

  // Runs posted tasks, ready descriptor watches and timers due now until none is left.
  void runUntilIdle();
  // Moves virtual time forward by `duration`, stopping at each timer's due time to run it
  // (and everything else that is ready), in due-time order.
  void advance(Duration duration);
  // Steps the wall clock alone, as a clock adjustment would; monotonic time is untouched.
  void stepWallClock(Duration by) { wallOffset_ += by; }
  // Moves both clocks forward from inside a running task, as work that takes that long
  // does; nothing else runs meanwhile.
  void elapse(Duration by) { now_ += by; }

  MonotonicTime monotonicNow() const override { return now_; }
  WallTime wallNow() const override;
  std::size_t timerCount() const { return timers_.size(); }

 private:
  struct Timer {
    MonotonicTime due;
    Duration period;  // zero for a one-shot timer
    std::shared_ptr<LoopTask> task;
  };
  struct Watch {
    int fd;
    FdEvent event;
    std::shared_ptr<LoopTask> task;
  };
  bool runPosted();
  bool runReadyWatches();
  bool runDueTimer();

  std::mutex postedMutex_;
  std::vector<LoopTask> posted_;
  std::map<TaskId, Timer> timers_;
  std::map<TaskId, Watch> watches_;
  TaskId nextId_ = 1;
  MonotonicTime now_{0};
  Duration wallOffset_{0};
};

}  // namespace orvanel::app
