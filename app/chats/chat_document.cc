// The writer assembles the text from the shared string and number writers, because the
// shared object writer sorts keys and this file keeps its own order. The reader treats
// null like a missing key wherever a key is optional.
#include "app/chats/chat_document.h"

#include <cmath>

#include "app/chats/chat_derived.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app {
namespace {

void appendKey(std::string& out, std::string_view key) {
  appendJsonString(out, key);
  out += ':';
}

// Returns false for a time that cannot be written and leaves `out` cut off in the middle of the
// object, so the caller must drop the text. The three fixed keys come first, which is why each
// optional key can simply put a comma before itself.
bool appendMessage(std::string& out, const ChatMessage& message) {
  out += '{';
  appendKey(out, "role");
  appendJsonString(out, message.role);
  out += ',';
  appendKey(out, "text");
  appendJsonString(out, message.text);
  out += ',';
  appendKey(out, "at");
  if (!appendJsonNumber(out, message.at)) return false;
  if (message.status) {
    out += ',';
    appendKey(out, "status");
    appendJsonString(out, chatStatusName(*message.status));
  }
  if (message.taskId) {
    out += ',';
    appendKey(out, "taskId");
    appendJsonString(out, *message.taskId);
  }
  if (message.kind) {
    out += ',';
    appendKey(out, "kind");
    appendJsonString(out, chatKindName(*message.kind));
  }
  out += '}';
  return true;
}

// A member that is absent or null reads as nothing; `present` says whether it is set.
const Json* optionalMember(const Json& object, std::string_view key) {
  const Json* member = jsonMember(object, key);
  return member == nullptr || member->is_null() ? nullptr : member;
}

// JSON numbers of every form; a Boolean is never a number.
std::optional<ChatTime> timeOf(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double time = value.get<double>();
  // The writer refuses a time that is not finite, so a thread loaded with one could not be saved
  // again.
  if (!std::isfinite(time)) return std::nullopt;
  return time;
}

// One unreadable message makes readChatDocument refuse the whole thread. The role may be any
// string: an unfamiliar one is kept, and chatThreadStatus and chatThreadLastLine pass over it.
std::optional<ChatMessage> readMessage(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* role = jsonMember(value, "role");
  const Json* text = jsonMember(value, "text");
  const Json* at = jsonMember(value, "at");
  if (role == nullptr || !role->is_string() || text == nullptr || !text->is_string() || at == nullptr) {
    return std::nullopt;
  }
  ChatMessage message;
  message.role = role->get<std::string>();
  message.text = text->get<std::string>();
  const std::optional<ChatTime> time = timeOf(*at);
  if (!time) return std::nullopt;
  message.at = *time;
  if (const Json* status = optionalMember(value, "status")) {
    if (!status->is_string()) return std::nullopt;
    message.status = chatStatusNamed(status->get_ref<const std::string&>());
    // An absent status is accepted and stays unset, while a name that chatStatusNamed does not
    // know refuses the message. The test keeps the two cases apart; `kind` below works the same
    // way.
    if (!message.status) return std::nullopt;
  }
  if (const Json* taskId = optionalMember(value, "taskId")) {
    if (!taskId->is_string()) return std::nullopt;
    message.taskId = taskId->get<std::string>();
  }
  if (const Json* kind = optionalMember(value, "kind")) {
    if (!kind->is_string()) return std::nullopt;
    message.kind = chatKindNamed(kind->get_ref<const std::string&>());
    if (!message.kind) return std::nullopt;
  }
  return message;
}

// Accepts 2 and 2.0 but neither 2.5 nor the string "2". The caller uses only this answer and
// whether the key is there, so every integral version is read alike.
bool isIntegral(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return true;
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && number == std::trunc(number);
}

}  // namespace

Result<std::string> writeChatDocument(const ChatThread& thread) {
  std::string out;
  // Only an estimate to save regrowth; longer texts still make the string grow.
  out.reserve(256 + thread.messages.size() * 96);
  // Written whatever form the thread was read from, so an older thread carries a version after its
  // first save and readChatDocument no longer adds a task entry to it.
  out += "{\"version\":2,";
  appendKey(out, "id");
  appendJsonString(out, thread.id);
  out += ',';
  appendKey(out, "kind");
  appendJsonString(out, chatKindName(thread.kind));
  out += ',';
  appendKey(out, "title");
  appendJsonString(out, thread.title);
  out += ',';
  appendKey(out, "messages");
  out += '[';
  for (std::size_t i = 0; i < thread.messages.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendMessage(out, thread.messages[i])) return Error{"a message's time is not a finite number"};
  }
  out += "],";
  appendKey(out, "status");
  // Worked out from the messages on each write, so the stored status cannot disagree with the task
  // entries beside it.
  appendJsonString(out, chatStatusName(chatThreadStatus(thread)));
  if (thread.result) {
    out += ',';
    appendKey(out, "result");
    appendJsonString(out, *thread.result);
  }
  out += ',';
  appendKey(out, "updated");
  if (!appendJsonNumber(out, thread.updated)) return Error{"the thread's time is not a finite number"};
  out += '}';
  return out;
}

// The order of the steps matters: the time and the title need the messages, the entry added for an
// older document needs the title, the time and the stored kind, and only then is the kind derived
// again.
std::optional<ChatThread> readChatDocument(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  ChatThread thread;
  // The one required key; null is refused too, because it is not a string. Any string passes here,
  // and ChatStore::open then compares it with the file's name.
  const Json* id = jsonMember(document, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  thread.id = id->get<std::string>();

  if (const Json* kind = optionalMember(document, "kind")) {
    if (!kind->is_string()) return std::nullopt;
    const std::optional<ChatKind> named = chatKindNamed(kind->get_ref<const std::string&>());
    if (!named) return std::nullopt;
    thread.kind = *named;
  }
  if (const Json* messages = optionalMember(document, "messages")) {
    if (!messages->is_array()) return std::nullopt;
    thread.messages.reserve(messages->size());
    for (const Json& value : *messages) {
      std::optional<ChatMessage> message = readMessage(value);
      if (!message) return std::nullopt;
      thread.messages.push_back(std::move(*message));
    }
  }
  if (const Json* updated = optionalMember(document, "updated")) {
    const std::optional<ChatTime> time = timeOf(*updated);
    if (!time) return std::nullopt;
    thread.updated = *time;
  } else {
    // Without a stored time the last message's time stands in, so ChatStore::open can still sort
    // the thread. This must come before a task entry is added below, since that entry takes its
    // own time from `thread.updated`.
    thread.updated = thread.messages.empty() ? kEarliestChatTime : thread.messages.back().at;
  }
  if (const Json* result = optionalMember(document, "result")) {
    if (!result->is_string()) return std::nullopt;
    thread.result = result->get<std::string>();
  }
  // The stored "title" is never read. Without a user message this view stays empty and chatTitle
  // returns "Conversation". It points into the message list, so it must not be used after the
  // push_back below, which may move the messages.
  std::string_view firstUserText;
  for (const ChatMessage& message : thread.messages) {
    if (message.role == "user") {
      firstUserText = message.text;
      break;
    }
  }
  thread.title = chatTitle(firstUserText);

  const Json* version = optionalMember(document, "version");
  if (version != nullptr && !isIntegral(*version)) return std::nullopt;
  bool hasTaskEntry = false;
  for (const ChatMessage& message : thread.messages) hasTaskEntry = hasTaskEntry || message.role == "task";
  // An older document of id "A1", kind task and status failed, whose first user text is "fix it",
  // gets a failed entry with the text "Fix it" and the task id "legacy-A1". The stored status is
  // read only in this branch and counts as done when absent.
  if (version == nullptr && thread.kind != ChatKind::kRequest && !hasTaskEntry) {
    ChatStatus status = ChatStatus::kDone;
    if (const Json* stored = optionalMember(document, "status")) {
      if (!stored->is_string()) return std::nullopt;
      const std::optional<ChatStatus> named = chatStatusNamed(stored->get_ref<const std::string&>());
      if (!named) return std::nullopt;
      status = *named;
    }
    thread.messages.push_back(ChatMessage{"task", thread.title, thread.updated, status,
                                          "legacy-" + thread.id, thread.kind});
    hasTaskEntry = true;
  }

  // A skill message of any role outranks task entries: one task and one skill entry give skill.
  // With neither, the kind stays as it was read.
  bool skill = false;
  for (const ChatMessage& message : thread.messages) skill = skill || message.kind == ChatKind::kSkill;
  if (skill) thread.kind = ChatKind::kSkill;
  else if (hasTaskEntry) thread.kind = ChatKind::kTask;
  return thread;
}

// Text that is not JSON and JSON that is not a thread both give nothing, so the caller cannot tell
// them apart.
std::optional<ChatThread> parseChatDocument(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed.ok()) return std::nullopt;
  return readChatDocument(parsed.value());
}

}  // namespace orvanel::app
