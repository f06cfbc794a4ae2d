// The pure rule that turns the evidence a send left in its conversation into a verdict:
// counts taken before and after the send, the completion the caller asked for, and the
// wait of one verification cycle. No desktop is needed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvanel::engine {

enum class MessageCompletion { kSent, kDelivered };

// "sent" or "delivered".
std::string_view completionName(MessageCompletion completion);
// The completion a request names, or nothing for any other text.
std::optional<MessageCompletion> parseMessageCompletion(std::string_view text);

// One evidence scan of the conversation.
struct MessageEvidenceCounts {
  std::int64_t sentCount = 0;       // elements that show the message with the sent key
  std::int64_t deliveredCount = 0;  // those of them that also show the delivery key
  bool truncated = false;           // the scan left children out
};

struct MessageVerification {
  // Nothing is proven when either scan was truncated. Delivery must outnumber every element
  // that showed the message as sent before the send.
  MessageVerification(const MessageEvidenceCounts& baseline, const MessageEvidenceCounts& observed,
                      MessageCompletion completion);

  bool sentProofNew = false;
  bool deliveryProofNew = false;
  bool completionMet = false;

  // "delivered", "sent" or "sent_unverified": from the evidence alone, whatever was asked.
  std::string_view status() const;
};

// The wait of one verification cycle, in seconds: 0 when nothing remains, at most 0.1.
double messageVerificationWaitSeconds(double remaining);

// The verification time-out of a request: "timeout_ms" (5000 when absent or not a whole
// number) clamped to 250..15000.
std::int64_t messageVerificationTimeoutMs(const Json& request);

}  // namespace orvanel::engine
