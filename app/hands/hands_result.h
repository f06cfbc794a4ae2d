// The values that travel between the app and the action service: the reply to one request
// and the answer to a history question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace orvanel::app::hands {

// The reply to one action-service request.
struct HandsResult {
  std::string status = "failed";  // "done", "failed", "pong", "not_quick" or the service's own
  std::string message;
  std::string evidence;
  std::int64_t ms = 0;

  // A failure the client makes up itself: status "failed", evidence "", ms 0.
  static HandsResult failed(std::string message);
  // The result of a "result" line: a missing or mistyped field takes its default; "ms"
  // counts only as an integer or an integral number within range (never a Boolean).
  static HandsResult fromLine(const Json& line);
  // {"status","what_happened","evidence"} as compact JSON; "{}" when it cannot be written.
  std::string json() const;

  bool operator==(const HandsResult&) const = default;
};

// The answer to an "ask_history" request.
struct HistoryAnswer {
  std::string answer;
  std::vector<double> sources;

  // Both keys required: "answer" a string, "sources" an array of numbers (not Booleans).
  static std::optional<HistoryAnswer> decode(std::string_view json);
  std::string encode() const;
};

}  // namespace orvanel::app::hands
