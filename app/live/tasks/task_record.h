// The records of background work: the one running background task, and the record that
// ties a quick action or a task to the chat thread that shows it.
#pragma once

#include <optional>
#include <string>

#include "app/chats/chat_thread.h"
#include "base/clock.h"

namespace orvanel::app {

// The running background task.
struct LiveTask {
  std::string id;     // the action service's request id
  std::string brief;  // without any screen observation
  MonotonicTime started{0};
  std::string lastStep = "starting";
  std::optional<std::string> question;  // the open question to the user
};

// A quick action's or a task's entry in a chat thread. A record with a thread is running:
// a finished one is removed at once; one without a thread waits, with its outcome, until
// the user's words are written down.
struct LiveChatTask {
  std::optional<std::string> chat;
  ChatKind kind = ChatKind::kTask;
  ChatStatus status = ChatStatus::kRunning;
  std::optional<std::string> result;  // a path inside the app's own folders
};

}  // namespace orvanel::app
