// A queue under one mutex: the owner waits on `posted_`, each poster on `finished_`.
#include "engine/service/main_thread_executor.h"

namespace orvanel::engine {

void MainThreadExecutor::runFor(std::chrono::milliseconds span) {
  const MonotonicTime deadline = clock_.monotonicNow() + span;
  std::unique_lock lock(mutex_);
  while (true) {
    const MonotonicTime now = clock_.monotonicNow();
    if (now >= deadline) return;
    // Waits the rest of the span as the clock tells it; a wait that runs out ends the span.
    if (!posted_.wait_for(lock, deadline - now,
                          [this] { return stopped_ || !queue_.empty(); }) ||
        stopped_) {
      return;
    }
    Posted* next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    (*next->task)();
    lock.lock();
    next->done = true;
    finished_.notify_all();
  }
}

void MainThreadExecutor::runSynchronously(const std::function<void()>& task) {
  if (onOwnerThread()) {
    task();
    return;
  }
  Posted posted{&task};
  std::unique_lock lock(mutex_);
  queue_.push_back(&posted);
  posted_.notify_one();
  finished_.wait(lock, [&posted] { return posted.done; });
}

void MainThreadExecutor::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  posted_.notify_all();
}

bool MainThreadExecutor::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::size_t MainThreadExecutor::pendingTasks() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace orvanel::engine
