// The document of one thread on disk: one compact JSON object with its keys in a fixed
// order, and the reader that also accepts the older form without "version".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/chats/chat_thread.h"
#include "base/json.h"
#include "base/result.h"

namespace orvanel::app {

// The compact document: "version" 2, "id", "kind", "title", "messages" (each "role",
// "text", "at", then "status", "taskId", "kind" when set), the derived "status", "result"
// when set, "updated"; no line feed at the end. Fails only for a time that is not finite.
Result<std::string> writeChatDocument(const ChatThread& thread);

// The thread a document describes, or nothing when it is unreadable: a missing "id", a
// value of the wrong type for any key that is read, an unknown kind or status, a
// "version" that is not an integral number, a time that is not a finite number. The title
// and the kind are derived again; an older document (no "version") of kind task or skill
// without task entries gets one entry for its task. Unknown keys are ignored.
std::optional<ChatThread> readChatDocument(const Json& document);
// The same for the document's text (the shared parser's limits apply).
std::optional<ChatThread> parseChatDocument(std::string_view text);

}  // namespace orvanel::app
