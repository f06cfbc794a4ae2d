// The records of a chat thread: what the chat store keeps in memory for each conversation
// and writes as one document per thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app {

// Times are seconds, with fraction, since 2001-01-01T00:00:00Z (negative before it).
using ChatTime = double;

// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
inline constexpr double kChatEpochAfterUnixEpoch = 978307200.0;
// 0001-01-01T00:00:00Z: the time of a thread that names none, so that it sorts after
// every other thread. Finite, so it survives a write and a read.
inline constexpr ChatTime kEarliestChatTime = -63113904000.0;

// What a thread (or a task entry) did: a plain conversation, a background task, a skill run.
enum class ChatKind { kRequest, kTask, kSkill };
// The state of a task entry; also a thread's derived status.
enum class ChatStatus { kRunning, kDone, kFailed };

// "request", "task", "skill" / "running", "done", "failed".
std::string_view chatKindName(ChatKind kind);
std::string_view chatStatusName(ChatStatus status);
// The kind or status a text names exactly; nothing for any other text.
std::optional<ChatKind> chatKindNamed(std::string_view text);
std::optional<ChatStatus> chatStatusNamed(std::string_view text);

// One line of a thread. Speech and replies carry no status, task id or kind; a task entry
// (role "task") carries all three.
struct ChatMessage {
  std::string role;  // "user", "assistant" or "task"
  std::string text;
  ChatTime at = 0;
  std::optional<ChatStatus> status;
  std::optional<std::string> taskId;
  std::optional<ChatKind> kind;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// One conversation, identified by `id`, an upper-case UUID text that also names its file.
struct ChatThread {
  std::string id;
  ChatKind kind = ChatKind::kRequest;
  std::string title;
  std::vector<ChatMessage> messages;
  std::optional<std::string> result;  // the absolute path of a finished task's file
  ChatTime updated = 0;

  friend bool operator==(const ChatThread&, const ChatThread&) = default;
};

// True for the 8-4-4-4-12 hexadecimal text of a UUID, in either letter case.
bool isUuidText(std::string_view text);

}  // namespace orvanel::app
