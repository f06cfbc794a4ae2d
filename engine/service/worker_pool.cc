// Each lane is a queue under one mutex with its own detached threads.
#include "engine/service/worker_pool.h"

#include <pthread.h>

#include <algorithm>

namespace orvanel::engine {

WorkerPool::WorkerPool(int promptThreads, int generalThreads, int chatReadThreads,
                       int knowledgeReadThreads) {
  started_ = startThreads(prompt_, std::max(1, promptThreads));
  started_ = startThreads(general_, std::max(1, generalThreads)) && started_;
  started_ = startThreads(chatReads_, std::max(1, chatReadThreads)) && started_;
  started_ = startThreads(knowledgeReads_, std::max(1, knowledgeReadThreads)) && started_;
}

bool WorkerPool::startThreads(Queue& queue, int count) {
  for (int i = 0; i < count; ++i) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Counted before the thread runs, so that startNow finds it idle from the start.
    {
      std::lock_guard lock(queue.mutex);
      ++queue.threads;
      ++queue.idle;
    }
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, run, &queue) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) {
      std::lock_guard lock(queue.mutex);
      --queue.threads;
      --queue.idle;
      return false;
    }
  }
  return true;
}

WorkerPool::Queue& WorkerPool::queueOf(Lane lane) {
  switch (lane) {
    case Lane::kPrompt:
      return prompt_;
    case Lane::kChatReads:
      return chatReads_;
    case Lane::kKnowledgeReads:
      return knowledgeReads_;
    case Lane::kGeneral:
      break;
  }
  return general_;
}

bool WorkerPool::post(Lane lane, std::function<void()> task) {
  Queue& queue = queueOf(lane);
  {
    std::lock_guard lock(queue.mutex);
    if (queue.threads == 0) return false;
    queue.tasks.push_back(std::move(task));
  }
  queue.posted.notify_one();
  return true;
}

bool WorkerPool::startNow(Lane lane, std::function<void()> task) {
  Queue& queue = queueOf(lane);
  {
    std::lock_guard lock(queue.mutex);
    // Every task still queued is already promised to one of the idle threads.
    if (queue.idle <= static_cast<int>(queue.tasks.size())) return false;
    queue.tasks.push_back(std::move(task));
  }
  queue.posted.notify_one();
  return true;
}

void* WorkerPool::run(void* argument) {
  Queue& queue = *static_cast<Queue*>(argument);
  std::unique_lock lock(queue.mutex);
  while (true) {
    queue.posted.wait(lock, [&queue] { return !queue.tasks.empty(); });
    --queue.idle;
    std::function<void()> task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    lock.unlock();
    task();
    // What the task holds goes before the thread counts as idle again.
    task = nullptr;
    lock.lock();
    ++queue.idle;
  }
  return nullptr;
}

}  // namespace orvanel::engine
