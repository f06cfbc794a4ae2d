// A completion is run outside the mutex: it may stop or destroy the stream's handle.
#include "platform/desktop/stream_channel.h"

#include <utility>

namespace orvanel::platform {

void StreamChannel::stop(std::function<void()> completion) {
  {
    const std::lock_guard lock(mutex_);
    if (!finished_) {
      stopping_ = true;
      if (completion) completions_.push_back(std::move(completion));
      wake_.notify_one();
      return;
    }
  }
  if (completion) completion();
}

void StreamChannel::finish() {
  std::vector<std::function<void()>> completions;
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    completions = std::move(completions_);
  }
  for (auto& completion : completions) completion();
}

}  // namespace orvanel::platform
