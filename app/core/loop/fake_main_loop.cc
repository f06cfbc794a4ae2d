// Virtual time: timers fire in due order as the test advances; descriptors are polled
// with a zero timeout at every turn.
#include "app/core/loop/fake_main_loop.h"

#include <poll.h>

namespace orvanel::app {
namespace {
// A fixed, recognisable wall time: 2026-03-01 09:05:07 UTC.
constexpr std::chrono::seconds kWallStart{1772355907};
// A handler that leaves its descriptor ready forever would spin; stop after this many turns.
constexpr int kMaxTurns = 100000;
}  // namespace

// Keeps posted tasks, timers and descriptor watches in three containers and runs them on the
// thread that turns the loop. A turn takes the posted tasks, then the ready watches, then at most
// one due timer, and turns repeat until one runs nothing. Only the posted list is locked, so
// everything but post belongs on that one thread. advance moves now_ from one due time to the next
// and runs the loop idle at each.
void FakeMainLoop::post(LoopTask task) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(task));
}

TaskId FakeMainLoop::runAfter(Duration delay, LoopTask task) {
  const TaskId id = nextId_++;
  timers_.emplace(id, Timer{now_ + delay, Duration::zero(), std::make_shared<LoopTask>(std::move(task))});
  return id;
}

TaskId FakeMainLoop::runEvery(Duration period, LoopTask task) {
  const TaskId id = nextId_++;
  // A zero period would mark the timer as one-shot in runDueTimer, so the shortest repeat is one
  // nanosecond.
  if (period <= Duration::zero()) period = Duration(1);
  timers_.emplace(id, Timer{now_ + period, period, std::make_shared<LoopTask>(std::move(task))});
  return id;
}

TaskId FakeMainLoop::watchFd(int fd, FdEvent event, LoopTask task) {
  const TaskId id = nextId_++;
  watches_.emplace(id, Watch{fd, event, std::make_shared<LoopTask>(std::move(task))});
  return id;
}

void FakeMainLoop::cancel(TaskId id) {
  timers_.erase(id);
  watches_.erase(id);
}

WallTime FakeMainLoop::wallNow() const {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(kWallStart + now_ + wallOffset_));
}

bool FakeMainLoop::runPosted() {
  std::vector<LoopTask> tasks;
  {
    std::lock_guard lock(postedMutex_);
    // Swapping the list out lets a task post without deadlock; what it posts runs in the next
    // turn.
    tasks.swap(posted_);
  }
  for (LoopTask& task : tasks) task();
  return !tasks.empty();
}

bool FakeMainLoop::runReadyWatches() {
  std::vector<std::pair<TaskId, pollfd>> polled;
  for (const auto& [id, watch] : watches_) {
    const short events = watch.event == FdEvent::kReadable ? POLLIN : POLLOUT;
    polled.push_back({id, pollfd{watch.fd, events, 0}});
  }
  if (polled.empty()) return false;
  std::vector<pollfd> fds;
  for (const auto& entry : polled) fds.push_back(entry.second);
  if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
  bool ran = false;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto it = watches_.find(polled[i].first);
    if (it == watches_.end()) continue;  // cancelled by an earlier handler of this turn
    // This shared copy keeps the callable alive when the task cancels its own watch.
    auto task = it->second.task;
    (*task)();
    ran = true;
  }
  return ran;
}

bool FakeMainLoop::runDueTimer() {
  auto earliest = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The strict comparison gives equal due times to the lowest id, the timer set first.
    if (it->second.due <= now_ && (earliest == timers_.end() || it->second.due < earliest->second.due)) {
      earliest = it;
    }
  }
  if (earliest == timers_.end()) return false;
  auto task = earliest->second.task;
  if (earliest->second.period > Duration::zero()) {
    // Counts from the old due time, so missed runs are caught up: with period 10 and due 10, an
    // elapse to 35 gives runs for 10, 20 and 30, then due 40.
    earliest->second.due += earliest->second.period;
  } else {
    timers_.erase(earliest);
  }
  (*task)();
  return true;
}

void FakeMainLoop::runUntilIdle() {
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    bool ran = runPosted();
    ran = runReadyWatches() || ran;
    ran = runDueTimer() || ran;
    if (!ran) return;
  }
}

void FakeMainLoop::advance(Duration duration) {
  const MonotonicTime target = now_ + duration;
  runUntilIdle();
  while (true) {
    MonotonicTime next = target;
    for (const auto& [id, timer] : timers_) {
      if (timer.due < next) next = timer.due;
    }
    // A task may have called elapse past the next due time, and time must not step back.
    if (next > now_) now_ = next;
    runUntilIdle();
    if (now_ >= target) return;
  }
}

}  // namespace orvanel::app
