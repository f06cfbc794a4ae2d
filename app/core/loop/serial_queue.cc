// The serial queues: a worker thread's, and the test queue run by hand.
#include "app/core/loop/serial_queue.h"

#include <pthread.h>

#include <algorithm>

namespace orvanel::app {

// Runs queued tasks in order, either on a worker thread or when a test asks. The worker holds its
// own reference to the shared State and never touches the queue object, so it can finish after a
// task destroys its queue. close sets the flag and empties the list under the mutex, and later
// posts are discarded.
ThreadSerialQueue::ThreadSerialQueue(std::string name)
    : thread_([state = state_, name] { run(state, name); }) {}

ThreadSerialQueue::~ThreadSerialQueue() { close(); }

void ThreadSerialQueue::close() {
  std::deque<std::function<void()>> dropped;  // destroyed unlocked: a task may own anything
  {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_one();
  dropped.clear();
  // A thread cannot join itself, so a close from inside a task detaches; the worker then sees
  // closed once the task returns. A later close finds nothing joinable.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void ThreadSerialQueue::post(std::function<void()> task) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void ThreadSerialQueue::run(const std::shared_ptr<State>& state, std::string name) {
  // Linux refuses a thread name longer than 15 bytes outright.
  name.resize(std::min<std::size_t>(name.size(), 15));
  (void)pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&state] { return state->closed || !state->tasks.empty(); });
      if (state->closed) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
}

void ManualSerialQueue::post(std::function<void()> task) {
  const std::lock_guard lock(mutex_);
  if (!closed_) tasks_.push_back(std::move(task));
}

void ManualSerialQueue::close() {
  std::deque<std::function<void()>> dropped;  // destroyed unlocked: a task may own anything
  // Declared after dropped, so the mutex is released before the tasks are destroyed.
  const std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

bool ManualSerialQueue::runNext() {
  std::function<void()> task;
  {
    const std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Called without the lock, so the task may post to this queue or close it.
  task();
  return true;
}

void ManualSerialQueue::runAll() {
  while (runNext()) {
  }
}

std::size_t ManualSerialQueue::waiting() const {
  const std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace orvanel::app
