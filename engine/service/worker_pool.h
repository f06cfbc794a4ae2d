// WorkerPool: the service's fixed threads that run requests, in lanes: a prompt lane for
// the quick, bounded requests (ping, route, doctor, audit reads), a general lane for the
// engine's operations, and one lane for each share of long reads (chat archives, knowledge
// commands), so that a long operation never holds up a quick answer and no one kind of read
// ever takes the workers another kind needs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvanel::engine {

class WorkerPool {
 public:
  enum class Lane { kPrompt, kGeneral, kChatReads, kKnowledgeReads };

  // Starts the given number of threads for each lane (at least one each). The threads live
  // as long as the process, so the pool must too. `started()` is false when a thread could
  // not be made; the pool then runs tasks on the threads it has, if any.
  WorkerPool(int promptThreads, int generalThreads, int chatReadThreads = 1,
             int knowledgeReadThreads = 1);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task` on `lane`; one of that lane's threads runs it as soon as it is free,
  // tasks of one lane in the order they came. Any thread may call it. False, with the task
  // dropped, when the lane has no thread.
  bool post(Lane lane, std::function<void()> task);

  // Hands `task` to a thread of `lane` that is idle now, which runs it at once; never
  // queues it behind another task. False, with the task dropped, when every thread of the
  // lane runs a task or has been handed one (or the lane has no thread). Any thread may
  // call it.
  bool startNow(Lane lane, std::function<void()> task);

  bool started() const { return started_; }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
    int threads = 0;
    // Threads waiting for a task (those handed one but not yet woken included).
    int idle = 0;
  };

  static void* run(void* queue);
  bool startThreads(Queue& queue, int count);
  Queue& queueOf(Lane lane);

  Queue prompt_;
  Queue general_;
  Queue chatReads_;
  Queue knowledgeReads_;
  bool started_ = true;
};

}  // namespace orvanel::engine
