// The teaching recorder's serial queues: one on a thread, one on the loop for tests.
#include "app/teach/teach_queue.h"

#include <condition_variable>

namespace orvanel::app {

void waitThrough(const TeachWaiting& waiting, const std::function<void()>& wait) {
  if (waiting) {
    waiting(wait);
  } else {
    wait();
  }
}

void ThreadTeachQueue::sync(std::function<void()> task) {
  struct Done {
    std::mutex mutex;
    std::condition_variable wake;
    bool ran = false;
  };
  auto done = std::make_shared<Done>();
  inner_.post([task = std::move(task), done] {
    task();
    {
      const std::lock_guard lock(done->mutex);
      done->ran = true;
    }
    done->wake.notify_all();
  });
  waitThrough(waiting_, [&done] {
    std::unique_lock lock(done->mutex);
    done->wake.wait(lock, [&done] { return done->ran; });
  });
}

bool LoopTeachQueue::runOne(State& state) {
  std::function<void()> task;
  {
    const std::lock_guard lock(state.mutex);
    if (state.tasks.empty()) return false;
    task = std::move(state.tasks.front());
    state.tasks.pop_front();
  }
  task();
  return true;
}

void LoopTeachQueue::post(std::function<void()> task) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  // One turn per task; a turn that finds the task already run by sync() does nothing.
  loop_.post([weak = std::weak_ptr<State>(state_)] {
    if (const std::shared_ptr<State> state = weak.lock()) runOne(*state);
  });
}

void LoopTeachQueue::sync(std::function<void()> task) {
  while (runOne(*state_)) {
  }
  task();
}

}  // namespace orvanel::app
