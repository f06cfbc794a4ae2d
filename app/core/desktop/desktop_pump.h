// DesktopPump: moves the desktop's own clock along with the loop's monotonic time, so that
// a simulated desktop's timeline happens as the app's time passes (at once on a test's fake
// loop, in real time in the app). A real desktop ignores the pump.
#pragma once

#include "app/core/loop/main_loop.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app {

class DesktopPump {
 public:
  // Pumps `desktop` every `period` on `loop` by the time that passed since the last pump;
  // both must outlive the pump.
  DesktopPump(MainLoop& loop, platform::Desktop& desktop,
              Duration period = std::chrono::milliseconds(10));
  ~DesktopPump();
  DesktopPump(const DesktopPump&) = delete;
  DesktopPump& operator=(const DesktopPump&) = delete;

  // Pumps by the time that passed now, without waiting for the timer.
  void catchUp();

 private:
  MainLoop& loop_;
  platform::Desktop& desktop_;
  MonotonicTime last_;
  TaskId timer_ = 0;
};

}  // namespace orvanel::app
