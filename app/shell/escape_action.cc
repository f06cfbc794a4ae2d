// The Escape decision.
#include "app/shell/escape_action.h"

namespace orvanel::app {

// Decides what an Escape press means from the teaching flag and the gap since the previous press,
// whose time the caller keeps in lastPress between calls.
EscapeAction resolveEscape(bool teaching, double now, std::optional<double>& lastPress,
                           const std::function<bool()>& interrupt) {
  if (!teaching) {
    lastPress.reset();
    return interrupt() ? EscapeAction::kInterruptReply : EscapeAction::kDismiss;
  }
  const std::optional<double> previous = lastPress;
  lastPress = now;
  const bool interrupted = interrupt();
  // With a press stored at 10.0, one at 10.5 cancels and one at 10.7 does not.
  if (previous && *previous <= now && now - *previous <= kDoublePressWindow) {
    // Forgetting the pair makes a third quick press count as a first one.
    lastPress.reset();
    return EscapeAction::kCancelTeaching;
  }
  return interrupted ? EscapeAction::kInterruptReply : EscapeAction::kKeepTeaching;
}

}  // namespace orvanel::app
