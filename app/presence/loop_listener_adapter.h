// LoopListenerAdapter: the app's MainLoop as the loop a global input listener delivers on.
// The loop's start is monotonic time 0 of its clock.
#pragma once

#include <algorithm>
#include <chrono>

#include "app/core/loop/main_loop.h"
#include "platform/input/input_listener.h"

namespace orvanel::app::presence {

class LoopListenerAdapter final : public platform::input::ListenerLoop {
 public:
  // `loop` must outlive the adapter.
  explicit LoopListenerAdapter(MainLoop& loop) : loop_(loop) {}
  std::int64_t millisecondsSinceStart() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop_.clock().monotonicNow())
        .count();
  }
  void runAtMs(std::int64_t atMs, std::function<void()> task) override {
    const std::int64_t wait = std::max<std::int64_t>(0, atMs - millisecondsSinceStart());
    loop_.runAfter(std::chrono::milliseconds(wait), std::move(task));
  }

 private:
  MainLoop& loop_;
};

}  // namespace orvanel::app::presence
