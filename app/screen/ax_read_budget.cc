// The per-thread accessibility deadline.
#include "app/screen/ax_read_budget.h"

#include <algorithm>
#include <chrono>

namespace orvanel::app::screen {
namespace {

// Keeps one deadline per thread as a clock pointer plus an absolute time in seconds on that clock.
// set() and clear() replace the whole pair, and prepare() turns what remains into one element's
// messaging time-out.
struct ThreadDeadline {
  const Clock* clock = nullptr;  // null: no deadline
  double deadline = 0;
};

thread_local ThreadDeadline threadDeadline;

}  // namespace

double uptimeSeconds(const Clock& clock) {
  return std::chrono::duration<double>(clock.monotonicNow()).count();
}

void AXReadBudget::set(const Clock& clock, double seconds) {
  threadDeadline = ThreadDeadline{&clock, uptimeSeconds(clock) + seconds};
}

void AXReadBudget::clear() { threadDeadline = ThreadDeadline{}; }

std::optional<double> AXReadBudget::remaining() {
  if (threadDeadline.clock == nullptr) return std::nullopt;
  return threadDeadline.deadline - uptimeSeconds(*threadDeadline.clock);
}

bool AXReadBudget::prepare(platform::Desktop& desktop, const platform::Element& element) {
  const std::optional<double> left = remaining();
  if (!left) return true;
  // Zero counts as passed, so a time-out of zero or less never reaches the desktop.
  if (*left <= 0) return false;
  // The platform takes the time-out as a 32-bit float.
  const float timeout = static_cast<float>(std::min(*left, kMessageCeiling));
  // With 0.05 s left the time-out is 0.05 s; with 1.2 s left it is 0.15 s.
  return desktop.setMessagingTimeout(element, timeout);
}

}  // namespace orvanel::app::screen
