// TaskQueue: a serial queue of tasks, and the worker thread that runs one in the app.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvanel::app {

class TaskQueue {
 public:
  virtual ~TaskQueue() = default;
  // Runs `task` after every task posted before it, one at a time. May be called from any
  // thread; tasks posted after shutdown are dropped.
  virtual void post(std::function<void()> task) = 0;
  // Waits for the running task, drops the rest and refuses later ones.
  virtual void shutdown() = 0;
};

// A queue served by one thread of its own, named `name` (cut to the 15 bytes Linux keeps).
class WorkerQueue final : public TaskQueue {
 public:
  explicit WorkerQueue(std::string name);
  ~WorkerQueue() override;
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  void post(std::function<void()> task) override;
  void shutdown() override;

 private:
  void run(std::string name);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace orvanel::app
