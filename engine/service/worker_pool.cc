// Each lane is a queue under one mutex with its own detached threads.
#include "engine/service/worker_pool.h"

#include <pthread.h>

#include <algorithm>

namespace orvanel::engine {

WorkerPool::WorkerPool(int promptThreads, int generalThreads) {
  started_ = startThreads(prompt_, std::max(1, promptThreads));
  started_ = startThreads(general_, std::max(1, generalThreads)) && started_;
}

bool WorkerPool::startThreads(Queue& queue, int count) {
  for (int i = 0; i < count; ++i) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, run, &queue) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) return false;
    std::lock_guard lock(queue.mutex);
    ++queue.threads;
  }
  return true;
}

bool WorkerPool::post(Lane lane, std::function<void()> task) {
  Queue& queue = lane == Lane::kPrompt ? prompt_ : general_;
  {
    std::lock_guard lock(queue.mutex);
    if (queue.threads == 0) return false;
    queue.tasks.push_back(std::move(task));
  }
  queue.posted.notify_one();
  return true;
}

void* WorkerPool::run(void* argument) {
  Queue& queue = *static_cast<Queue*>(argument);
  while (true) {
    std::unique_lock lock(queue.mutex);
    queue.posted.wait(lock, [&queue] { return !queue.tasks.empty(); });
    std::function<void()> task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    lock.unlock();
    task();
  }
  return nullptr;
}

}  // namespace orvanel::engine
