// Titles count user-perceived characters, so a title never ends inside one; case mapping
// is ICU's root-locale full mapping.
#include "app/chats/chat_derived.h"

#include <vector>

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace orvanel::app {
namespace {

constexpr std::int64_t kTitleCharacters = 60;
constexpr char kConversation[] = "Conversation";

// The prefix length is in bytes and equals the whole size only when the text has at most 60
// characters: 60 fit, 61 do not.
bool fitsTitle(std::string_view text) { return graphemePrefixLength(text, kTitleCharacters) == text.size(); }

}  // namespace

std::string chatTitle(std::string_view raw) {
  // Valid text is used in place without a copy. The words are views into `raw` or `repaired`, so
  // `repaired` must live as long as `words`.
  const std::string repaired = isValidUtf8(raw) ? std::string() : validUtf8(raw);
  const std::string_view text = repaired.empty() ? raw : std::string_view(repaired);
  const std::vector<std::string_view> words = whiteSpaceSeparatedWords(text);
  if (words.empty()) return kConversation;
  // The "goal:" test needs only the first few characters of the joined words.
  std::string opening;
  for (const std::string_view word : words) {
    if (!opening.empty()) opening += ' ';
    opening.append(word.substr(0, graphemePrefixLength(word, 8)));
    if (graphemePrefixLength(opening, 8) < opening.size()) break;
  }
  if (lowercased(opening).rfind("goal:", 0) == 0) return kConversation;

  std::string title;
  // Stops at the first word that does not fit and tries no shorter one after it, so the title is
  // an unbroken run of leading words.
  for (const std::string_view word : words) {
    if (graphemePrefixLength(word, kTitleCharacters) < word.size()) break;  // too long alone
    std::string longer = title.empty() ? std::string(word) : title + " " + std::string(word);
    if (!fitsTitle(longer)) break;
    title = std::move(longer);
  }
  // Not even the first word fits: its first characters are the joined text's.
  if (title.empty()) title = words.front().substr(0, graphemePrefixLength(words.front(), kTitleCharacters));
  const std::size_t first = graphemePrefixLength(title, 1);
  // Upper-casing can change the byte length, so the rest is cut from the unmapped title at
  // `first`.
  return uppercased(std::string_view(title).substr(0, first)) + title.substr(first);
}

ChatStatus chatThreadStatus(const ChatThread& thread) {
  std::optional<ChatStatus> last;
  bool seen = false;
  for (const ChatMessage& message : thread.messages) {
    if (message.role != "task") continue;
    if (message.status == ChatStatus::kRunning) return ChatStatus::kRunning;
    // A later entry replaces an earlier one, even with no status: failed then done gives done,
    // done then failed gives failed.
    last = message.status;
    seen = true;
  }
  return seen && last == ChatStatus::kFailed ? ChatStatus::kFailed : ChatStatus::kDone;
}

std::string chatThreadLastLine(const ChatThread& thread) {
  const ChatMessage* lastCounted = nullptr;
  const ChatMessage* lastAssistant = nullptr;
  const ChatMessage* lastUser = nullptr;
  for (const ChatMessage& message : thread.messages) {
    if (message.role == "user") lastUser = &message;
    else if (message.role == "assistant") lastAssistant = &message;
    else if (message.role != "task") continue;
    lastCounted = &message;
  }
  if (lastCounted == nullptr) return "";
  if (lastCounted->role == "task") {
    std::string line = lastCounted->text;
    if (line == kStoppedWhenQuit) return line;
    if (lastCounted->status == ChatStatus::kDone) line += " \u00B7 done";
    if (lastCounted->status == ChatStatus::kFailed) line += " \u00B7 didn't finish";
    return line;
  }
  // The last counted message is a user's or an assistant's here, so without an assistant text
  // `lastUser` is set. An assistant text wins even when a user message follows it.
  return lastAssistant != nullptr ? lastAssistant->text : lastUser->text;
}

}  // namespace orvanel::app
