// The worker thread behind the audio engine's serial queue.
#include "app/speech/audio/task_queue.h"

#include <pthread.h>

namespace orvanel::app {

WorkerQueue::WorkerQueue(std::string name) : thread_([this, name] { run(name); }) {}

WorkerQueue::~WorkerQueue() { shutdown(); }

void WorkerQueue::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerQueue::shutdown() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerQueue::run(std::string name) {
  // Linux keeps 15 bytes of a thread's name; longer names are refused outright.
  name.resize(std::min<std::size_t>(name.size(), 15));
  (void)pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
      if (closed_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace orvanel::app
