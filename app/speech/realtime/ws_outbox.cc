#include "app/speech/realtime/ws_outbox.h"

#include <algorithm>
#include <utility>

namespace orvanel::app {

namespace {
// A buffer that grew past this for a burst is given back once its batch is written.
constexpr std::size_t kKeptCapacity = 4u * 1024 * 1024;
}  // namespace

WsOutbox::Added WsOutbox::add(std::string_view frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return Added::kRefused;
  if (unwritten_ + frame.size() > limit_) {
    closed_ = true;
    waiting_ = WsFrames{};
    return Added::kOverflow;
  }
  unwritten_ += frame.size();
  waiting_.bytes.append(frame);
  waiting_.ends.push_back(waiting_.bytes.size());
  if (wakeOwed_) return Added::kQueued;
  wakeOwed_ = true;
  return Added::kWake;
}

bool WsOutbox::take(WsFrames& batch) {
  if (batch.bytes.capacity() > kKeptCapacity) {
    batch = WsFrames{};
  } else {
    batch.clear();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.empty()) {
    wakeOwed_ = false;
    return false;
  }
  std::swap(waiting_, batch);
  return true;
}

void WsOutbox::written(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  unwritten_ -= std::min(bytes, unwritten_);
}

void WsOutbox::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  waiting_ = WsFrames{};
}

}  // namespace orvanel::app
