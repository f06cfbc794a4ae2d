// TeachQueue: a serial work queue of the teaching recorder. Tasks run one at a time in the
// order posted; sync() runs one after all earlier tasks and waits for it, which is how the
// recorder's stop makes sure the log and the last screenshot are complete. Delays are not
// the queue's: they are timers on the loop that post here when due.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/core/loop/serial_queue.h"

namespace orvanel::app {

// How the loop thread blocks on a teaching thread: it runs `wait`, which returns once that
// thread has done what is waited for. The loop thread may hold the desktop's lock meanwhile
// (its handlers run inside the desktop's pump) while the teaching thread needs the desktop,
// so the app's sets the lock aside for the wait (SerializedDesktop::waitOutside). Not set:
// `wait` runs as it is.
using TeachWaiting = std::function<void(const std::function<void()>& wait)>;

// Runs `wait` through `waiting`, or as it is when that is not set.
void waitThrough(const TeachWaiting& waiting, const std::function<void()>& wait);

class TeachQueue {
 public:
  virtual ~TeachQueue() = default;
  // Runs `task` after every task posted before it. Any thread may post.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` after every task posted before it and returns once it has run. Never
  // called from a task of this queue.
  virtual void sync(std::function<void()> task) = 0;
};

// A queue served by one thread of its own; sync() blocks through `waiting`. Destruction
// drops the waiting tasks and waits for the running one.
class ThreadTeachQueue final : public TeachQueue {
 public:
  explicit ThreadTeachQueue(std::string name, TeachWaiting waiting = nullptr)
      : inner_(std::move(name)), waiting_(std::move(waiting)) {}
  void post(std::function<void()> task) override { inner_.post(std::move(task)); }
  void sync(std::function<void()> task) override;

 private:
  ThreadSerialQueue inner_;
  TeachWaiting waiting_;
};

// A queue whose tasks run on the loop's thread, one per turn, for tests on the fake loop:
// everything stays on one thread and in virtual time. sync() runs the waiting tasks and
// then its own at once.
class LoopTeachQueue final : public TeachQueue {
 public:
  // `loop` must outlive the queue.
  explicit LoopTeachQueue(MainLoop& loop) : loop_(loop) {}
  void post(std::function<void()> task) override;
  void sync(std::function<void()> task) override;

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
  };
  static bool runOne(State& state);

  MainLoop& loop_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvanel::app
