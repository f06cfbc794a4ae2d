// The stream thread of the simulated desktop: a FIFO of samples to draw and one end notice.
#include "platform/desktop/sim/sim_screen_stream.h"

#include <utility>

namespace orvanel::platform::sim {

SimStreamChannel::SimStreamChannel(ScreenStreamSettings settings, ScreenStreamHandlers handlers)
    : settings_(settings), handlers_(std::move(handlers)) {
  thread_ = std::thread([this] { run(); });
}

SimStreamChannel::~SimStreamChannel() { join(); }

bool SimStreamChannel::offer(SampleDraw draw) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || failure_ || finished_) return false;
  if (static_cast<int>(queue_.size()) >= settings_.queueDepth) return false;
  queue_.push_back(std::move(draw));
  wake_.notify_one();
  return true;
}

void SimStreamChannel::fail(const std::string& error) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || failure_ || finished_) return;
  failure_ = error;
  wake_.notify_one();
}

bool SimStreamChannel::running() const {
  const std::lock_guard lock(mutex_);
  return !stopping_ && !failure_ && !finished_;
}

void SimStreamChannel::join() {
  stop(nullptr);
  if (!thread_.joinable()) return;
  // A handler that lets go of the last handle: the thread ends on its own.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

void SimStreamChannel::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || failure_; });
    if (stopping_) break;
    if (!queue_.empty()) {
      const SampleDraw draw = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::optional<ScreenSample> sample = draw();
      lock.lock();
      // A stop while the picture was drawn: nothing more reaches the consumer.
      if (stopping_) break;
      if (!sample) continue;
      lock.unlock();
      if (handlers_.onSample) handlers_.onSample(std::move(*sample));
      lock.lock();
      continue;
    }
    const std::string error = *failure_;
    lock.unlock();
    if (handlers_.onStopped) handlers_.onStopped(error);
    lock.lock();
    break;
  }
  queue_.clear();
  lock.unlock();
  finish();
}

}  // namespace orvanel::platform::sim
