// The three line shapes of a chat export (the bracketed iOS form, the Android dash form with
// a sender, and the Android system line), matched in time linear in the line. The captures
// are exactly those of leftmost-first regular-expression matching of
//   A  ^\[([^\]]+)\]\s*([^:]+):\s?(.*)$
//   B  ^(.+?,\s*.+?)\s+-\s+([^:]+):\s?(.*)$
//   C  ^(.+?,\s*.+?)\s+-\s+(.*)$
// tried in that order, where \s is the Unicode White_Space property and a line holds no
// line break. A backtracking engine takes quadratic time or worse on lines anyone can write
// into a chat; this matcher never backtracks.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvanel::engine {

enum class ChatLineShape { kBracketed, kDashWithSender, kDashSystem };

// Byte ranges into the matched line (valid UTF-8).
struct ChatLineMatch {
  ChatLineShape shape = ChatLineShape::kBracketed;
  std::string_view timestamp;  // group 1
  std::string_view sender;     // group 2 of A and B; empty for C
  std::string_view text;       // group 3 of A and B, group 2 of C
};

// The first of A, B and C that matches the whole line, with its groups; nothing when none
// does. Precondition: `line` is valid UTF-8 without line breaks.
std::optional<ChatLineMatch> matchChatLine(std::string_view line);

}  // namespace orvanel::engine
