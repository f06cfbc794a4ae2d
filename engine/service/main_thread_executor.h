// MainThreadExecutor: hands work from connection threads to the one thread that may touch
// the engine, the thread that turns the executor (the process's main thread in `serve`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace orvanel::engine {

class MainThreadExecutor {
 public:
  // `clock` measures runFor's span; it must outlive the executor.
  explicit MainThreadExecutor(Clock& clock) : clock_(clock) {}
  MainThreadExecutor(const MainThreadExecutor&) = delete;
  MainThreadExecutor& operator=(const MainThreadExecutor&) = delete;

  // Makes the calling thread the one that runs tasks. Call before any runSynchronously.
  void adoptCallingThread() { owner_ = std::this_thread::get_id(); }
  bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // Runs posted tasks in order on the calling (owner) thread until `span` has passed on
  // the clock without a task left to run, or until stop() is called, then returns. A task
  // that outlasts the rest of the span ends it.
  void runFor(std::chrono::milliseconds span);

  // Makes runFor return as soon as the task it runs, if any, is done. Any thread may call
  // it; the executor stays stopped.
  void stop();
  bool stopped();

  // Posts `task` and blocks until the owner thread has run it. From the owner thread
  // itself the task runs at once.
  void runSynchronously(const std::function<void()>& task);

  // How many posted tasks wait to be started. Any thread may ask.
  std::size_t pendingTasks();

 private:
  struct Posted {
    const std::function<void()>* task;
    bool done = false;
  };

  Clock& clock_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable finished_;
  std::deque<Posted*> queue_;
  bool stopped_ = false;
};

}  // namespace orvanel::engine
