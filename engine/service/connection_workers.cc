#include "engine/service/connection_workers.h"

#include <pthread.h>

namespace orvanel::engine {

bool ConnectionWorkers::hand(UniqueFd connection) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(std::move(connection));
  if (static_cast<int>(waiting_.size()) <= idle_) {
    handed_.notify_one();
    return true;
  }
  if (started_ < limit_) {
    pthread_attr_t attributes;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
      ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
      pthread_t thread;
      started = ::pthread_create(&thread, &attributes, run, this) == 0;
      ::pthread_attr_destroy(&attributes);
    }
    if (started) {
      ++started_;
      return true;
    }
  }
  if (started_ > 0) return true;
  // Nobody will ever take it: it closes unanswered.
  waiting_.pop_back();
  return false;
}

int ConnectionWorkers::idleWorkers() {
  std::lock_guard lock(mutex_);
  return idle_;
}

void* ConnectionWorkers::run(void* self) {
  static_cast<ConnectionWorkers*>(self)->work();
  return nullptr;
}

void ConnectionWorkers::work() {
  while (true) {
    std::unique_lock lock(mutex_);
    ++idle_;
    handed_.wait(lock, [this] { return !waiting_.empty(); });
    --idle_;
    UniqueFd connection = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    serve_(std::move(connection));
  }
}

}  // namespace orvanel::engine
