// EscapeAction: what one press of Escape means, given whether a demonstration is being
// recorded and when the previous press that counted was.
#pragma once

#include <functional>
#include <optional>

namespace orvanel::app {

enum class EscapeAction { kKeepTeaching, kCancelTeaching, kInterruptReply, kDismiss };

// The longest gap, in seconds, between two presses that cancel a demonstration.
inline constexpr double kDoublePressWindow = 0.6;

// `now` is the uptime in seconds; `lastPress` is updated; `interrupt` stops a spoken reply
// and answers whether there was one. Not teaching: forgets the last press, then answers
// kInterruptReply when a reply was stopped, else kDismiss. Teaching: stores `now` as the
// last press; a previous press no later than now and at most kDoublePressWindow before it
// clears the last press and answers kCancelTeaching; else kInterruptReply when a reply was
// stopped, else kKeepTeaching. `interrupt` is called exactly once in every case.
EscapeAction resolveEscape(bool teaching, double now, std::optional<double>& lastPress,
                           const std::function<bool()>& interrupt);

}  // namespace orvanel::app
