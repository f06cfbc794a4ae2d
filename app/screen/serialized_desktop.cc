// One desktop call at a time, with the lock set aside while its holder waits for another
// thread.
#include "app/screen/serialized_desktop.h"

namespace orvanel::app {

void SerializedDesktop::enter() {
  mutex_.lock();
  if (depth_++ == 0) owner_.store(std::this_thread::get_id());
}

void SerializedDesktop::leave() {
  if (--depth_ == 0) owner_.store(std::thread::id{});
  mutex_.unlock();
}

void SerializedDesktop::waitOutside(const std::function<void()>& wait) {
  if (owner_.load() != std::this_thread::get_id()) {
    wait();
    return;
  }
  // Only this thread changes `depth_` while it holds the lock, so it may read and reset it.
  const int held = depth_;
  depth_ = 0;
  owner_.store(std::thread::id{});
  for (int i = 0; i < held; ++i) mutex_.unlock();
  wait();
  for (int i = 0; i < held; ++i) mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = held;
}

}  // namespace orvanel::app
