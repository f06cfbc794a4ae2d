// SerialQueue: where a component's slow work runs off the loop thread, one task at a time
// in the order posted. Tasks hand their results back with MainLoop::post.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvanel::app {

class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  // Runs `task` after every task posted before it. Any thread may post.
  virtual void post(std::function<void()> task) = 0;
  // Drops the waiting tasks and every task posted later, and waits for the running one
  // (unless called from inside it). After it returns, no task of this queue runs again.
  virtual void close() = 0;
};

// A queue served by one thread of its own, named `name` (Linux keeps its first 15 bytes).
// Destruction closes it; when that happens in a task of its own (its owner's last reference
// dropped there), the thread ends on its own once the task returns.
class ThreadSerialQueue final : public SerialQueue {
 public:
  explicit ThreadSerialQueue(std::string name);
  ~ThreadSerialQueue() override;
  ThreadSerialQueue(const ThreadSerialQueue&) = delete;
  ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;

  void post(std::function<void()> task) override;
  void close() override;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
  };
  static void run(const std::shared_ptr<State>& state, std::string name);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

// A queue for tests: tasks wait until the test runs them, on the test's thread.
class ManualSerialQueue final : public SerialQueue {
 public:
  void post(std::function<void()> task) override;
  void close() override;
  // Runs the oldest waiting task; false when none waits.
  bool runNext();
  // Runs tasks, those posted meanwhile included, until none waits.
  void runAll();
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace orvanel::app
