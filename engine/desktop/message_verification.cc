// Every proof compares an observation with the baseline taken right before the send, so
// only evidence beyond what was already on screen counts.
#include "engine/desktop/message_verification.h"

#include "engine/desktop/whole_number.h"

namespace orvanel::engine {

// Turns two evidence counts and the requested completion into a verdict, and bounds the waits and
// the time-out of the watch that gathers them. It keeps no state between calls.
std::string_view completionName(MessageCompletion completion) {
  return completion == MessageCompletion::kSent ? "sent" : "delivered";
}

std::optional<MessageCompletion> parseMessageCompletion(std::string_view text) {
  if (text == "sent") return MessageCompletion::kSent;
  if (text == "delivered") return MessageCompletion::kDelivered;
  return std::nullopt;
}

MessageVerification::MessageVerification(const MessageEvidenceCounts& baseline, const MessageEvidenceCounts& observed,
                                         MessageCompletion completion) {
  const bool usable = !baseline.truncated && !observed.truncated;
  sentProofNew = usable && baseline.sentCount < observed.sentCount;
  // The bar is the old sent count, not the old delivered count, so a late delivery mark on an
  // earlier message proves nothing. With 2 sent before, 3 sent and 2 delivered afterwards prove
  // only the send; 3 and 3 prove delivery.
  deliveryProofNew =
      usable && baseline.sentCount < observed.deliveredCount && baseline.sentCount < observed.sentCount;
  completionMet = completion == MessageCompletion::kDelivered ? deliveryProofNew : sentProofNew;
}

std::string_view MessageVerification::status() const {
  if (deliveryProofNew) return "delivered";
  if (sentProofNew) return "sent";
  return "sent_unverified";
}

double messageVerificationWaitSeconds(double remaining) {
  if (remaining <= 0) return 0;
  return remaining > 0.1 ? 0.1 : remaining;
}

std::int64_t messageVerificationTimeoutMs(const Json& request) {
  return clampedWholeNumber(request, "timeout_ms", 5000, 250, 15000);
}

}  // namespace orvanel::engine
