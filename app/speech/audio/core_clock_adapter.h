// The app core's clock as the platform layer's clock, so that the audio layer (the
// simulated device's time above all) runs on the same time as the app, --speed included.
#pragma once

#include "app/core/loop/clock.h"
#include "platform/clock.h"

namespace orvanel::app {

class CoreClockAdapter final : public platform::Clock {
 public:
  // `clock` must outlive the adapter.
  explicit CoreClockAdapter(const app::Clock& clock) : clock_(clock) {}

  std::uint64_t uptimeNanoseconds() override;
  std::int64_t wallNanoseconds() override;
  // Waits until the core clock has moved on by `nanoseconds`, however fast it runs.
  void sleep(std::uint64_t nanoseconds) override;

 private:
  const app::Clock& clock_;
};

}  // namespace orvanel::app
