// Names of the kinds and statuses as they are stored, and the id form of thread files.
#include "app/chats/chat_thread.h"

#include <cctype>

namespace orvanel::app {

std::string_view chatKindName(ChatKind kind) {
  switch (kind) {
    case ChatKind::kRequest: return "request";
    case ChatKind::kTask: return "task";
    case ChatKind::kSkill: return "skill";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "request";
}

std::string_view chatStatusName(ChatStatus status) {
  switch (status) {
    case ChatStatus::kRunning: return "running";
    case ChatStatus::kDone: return "done";
    case ChatStatus::kFailed: return "failed";
  }
  return "done";
}

// Compares against chatKindName, so the two directions cannot disagree on spelling. A new kind
// must also join this list, or its stored name would not be recognised.
std::optional<ChatKind> chatKindNamed(std::string_view text) {
  for (const ChatKind kind : {ChatKind::kRequest, ChatKind::kTask, ChatKind::kSkill}) {
    if (text == chatKindName(kind)) return kind;
  }
  return std::nullopt;
}

std::optional<ChatStatus> chatStatusNamed(std::string_view text) {
  for (const ChatStatus status : {ChatStatus::kRunning, ChatStatus::kDone, ChatStatus::kFailed}) {
    if (text == chatStatusName(status)) return status;
  }
  return std::nullopt;
}

// The length check comes first, so the fixed hyphen positions are always within the text.
bool isUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    if (hyphen ? text[i] != '-' : std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

}  // namespace orvanel::app
