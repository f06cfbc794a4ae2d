// WorkerPool: the service's fixed threads that run requests, in two lanes: a prompt lane
// for the quick, bounded requests (ping, route, doctor, audit reads) and a general lane
// for everything else, so a long operation never holds up a quick answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvanel::engine {

class WorkerPool {
 public:
  enum class Lane { kPrompt, kGeneral };

  // Starts `promptThreads` and `generalThreads` threads (at least one each). The threads
  // live as long as the process, so the pool must too. `started()` is false when a thread
  // could not be made; the pool then runs tasks on the threads it has, if any.
  WorkerPool(int promptThreads, int generalThreads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task` on `lane`; one of that lane's threads runs it as soon as it is free,
  // tasks of one lane in the order they came. Any thread may call it. False, with the task
  // dropped, when the lane has no thread.
  bool post(Lane lane, std::function<void()> task);

  bool started() const { return started_; }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
    int threads = 0;
  };

  static void* run(void* queue);
  bool startThreads(Queue& queue, int count);

  Queue prompt_;
  Queue general_;
  bool started_ = true;
};

}  // namespace orvanel::engine
