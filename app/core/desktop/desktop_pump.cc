// The desktop's clock, kept up with the loop's.
#include "app/core/desktop/desktop_pump.h"

namespace orvanel::app {

DesktopPump::DesktopPump(MainLoop& loop, platform::Desktop& desktop, Duration period)
    : loop_(loop), desktop_(desktop), last_(loop.clock().monotonicNow()) {
  timer_ = loop_.runEvery(period, [this] { catchUp(); });
}

DesktopPump::~DesktopPump() { loop_.cancel(timer_); }

void DesktopPump::catchUp() {
  const MonotonicTime now = loop_.clock().monotonicNow();
  if (now <= last_) return;
  const auto passed = static_cast<std::uint64_t>((now - last_).count());
  last_ = now;
  desktop_.pump(passed);
}

}  // namespace orvanel::app
