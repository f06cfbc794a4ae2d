// A tool call's answer paths, the parts of the conversation a tool works with, and the
// schema the speech service is given for a row.
#include "app/live/tools/live_tool.h"

#include <algorithm>

#include "app/live/live.h"
#include "app/live/tools/tool_text.h"

namespace orvanel::app {

// A call carries a weak handle to its conversation, its id, its arguments and the number of the
// connection it was made on; both answer paths lock the handle first, so a late answer to a
// vanished conversation is dropped. LiveToolParts gives tools their way into the conversation's
// members, and liveToolSchema turns a table row into JSON without needing a conversation.
LiveToolCall::LiveToolCall(std::weak_ptr<Live> live, std::string id, Json arguments, int connection)
    : live_(std::move(live)),
      id_(std::move(id)),
      arguments_(std::move(arguments)),
      connection_(connection) {}

std::string LiveToolCall::text(std::string_view key) const { return argumentText(arguments_, key); }

void LiveToolCall::answer(const std::string& answer) const {
  if (const std::shared_ptr<Live> live = live_.lock())
    live->sendToolResult(id_, answer, connection_);
}

// Goes around Live::sendToolResult, so responding_ isn't set and no notice replaces an answer the
// link refuses.
void LiveToolCall::answerQuietly(const std::string& answer) const {
  if (const std::shared_ptr<Live> live = live_.lock())
    live->realtime_->sendToolResult(id_, answer, false);
}

LiveHands& LiveToolParts::hands() { return *live_.hands_; }

LiveHistory& LiveToolParts::history() { return *live_.history_; }

LiveTasks& LiveToolParts::tasks() { return live_.tasks_; }

LiveTeachingFlow& LiveToolParts::teaching() { return live_.teaching_; }

void LiveToolParts::trace(const std::string& line) { live_.trace(line); }

void LiveToolParts::beginWork() {
  // A count rather than a flag, so two overlapping actions need two endWork calls to bring it back
  // to 0.
  ++live_.toolCallsInFlight_;
  live_.setState(Live::State::kWorking);
}

void LiveToolParts::endWork() {
  // Held at 0, since a count of -1 would cancel out the next beginWork.
  live_.toolCallsInFlight_ = std::max(0, live_.toolCallsInFlight_ - 1);
}

void LiveToolParts::reportResult(const hands::HandsResult& result) { live_.reportResult(result); }

Json liveToolSchema(const LiveTool& tool) {
  Json required = Json::array();
  Json properties = Json::object();
  for (const LiveToolParameter& parameter : tool.schema.parameters) {
    required.push_back(parameter.name);
    properties[parameter.name] = Json{{"type", "string"}, {"description", parameter.description}};
  }
  return Json{
      {"type", "function"},
      {"name", std::string(tool.name)},
      {"description", tool.schema.description},
      {"parameters", Json{{"type", "object"}, {"required", required}, {"properties", properties}}}};
}

}  // namespace orvanel::app
