// The model's tool calls: the lookup in the tool table with its teaching gate, the one
// reply path of every answer, and typed requests.
#include "app/live/live.h"
#include "app/live/tools/live_tool_table.h"
#include "app/live/tools/tool_text.h"
#include "base/unicode_text.h"

namespace orvanel::app {

// A model's call is parsed, tied to the current connection number, looked up in the table and run;
// refusals and unknown names are answered through the same call. Answers return to sendToolResult,
// which turns one that can't be delivered into a system notice. Typed text also ends as a notice,
// once the state and the chat record are set.
void Live::runTool(const std::string& callId, const std::string& name,
                   const std::string& arguments) {
  const Json parsed = toolArguments(arguments);
  trace("tool " + firstCharacters(name, kLoggedCharacters) + " " +
        firstCharacters(arguments, kLoggedCharacters));
  const LiveToolCall call(weak_from_this(), callId, parsed, realtime_->connection());
  const LiveTool* tool = findLiveTool(name);
  // Tested before the unknown-name check, so during a demonstration an unknown tool is refused,
  // not failed.
  if (teaching() && (tool == nullptr || !tool->whileTeaching)) {
    call.answer(
        toolAnswer("refused", "The user is demonstrating a task; don't act until they finish."));
    return;
  }
  if (tool == nullptr) {
    call.answer(toolAnswer("failed", "Unknown tool " + name + "."));
    return;
  }
  tool->run(call);
}

void Live::sendToolResult(const std::string& callId, const std::string& answer, int connection) {
  std::string notice;
  // A call made on connection 4 and answered on 5 isn't offered to the link at all.
  if (realtime_->connection() == connection) {
    if (realtime_->sendToolResult(callId, answer, true)) {
      responding_ = true;
      return;
    }
    notice = "A request finished while the connection was down: ";
  } else {
    notice = "A request from before the connection dropped finished: ";
  }
  appendNotice(Notice{"system", notice + firstCharacters(answer, kNoticeCharacters), std::nullopt});
}

void Live::reportResult(const hands::HandsResult& result) {
  if (onResult) onResult(result.status, result.message);
  if (onHandsResult) onHandsResult(result);
}

void Live::type(const std::string& text, std::optional<std::string> thread) {
  // Blank text stops here, before it can wake a paused conversation.
  if (trimmedWhiteSpace(text).empty()) return;
  if (paused_) {
    textConversation_ = true;
    realtime_->retryNow();
    realtime_->connect();
  }
  if (thread) chats_.selectSession(*thread);
  setState(realtime_->isReady() ? State::kThinking : State::kConnecting);
  // Recorded first, because the notice carries the record's id.
  const std::string id = chats_.recordUser(text);
  appendNotice(Notice{"user", text, id});
}

}  // namespace orvanel::app
