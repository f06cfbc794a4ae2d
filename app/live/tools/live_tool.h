// LiveTool: one row of the conversation's tool table. A row names the tool as the model
// calls it, carries the schema the speech service is given for it, says whether it may
// run while the user demonstrates a task, and runs a call. Adding a tool is one file that
// makes its row and one line in live_tool_table.cc.
//
// Main loop only, like the conversation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/live/live_seams.h"
#include "base/json.h"

namespace orvanel::app {

class Live;
class LiveTasks;
class LiveTeachingFlow;

// One call of a tool by the model. Copies share nothing with the conversation but a weak
// handle, so a completion may keep one and answer later.
class LiveToolCall {
 public:
  LiveToolCall(std::weak_ptr<Live> live, std::string id, Json arguments, int connection);

  // The member `key` of the arguments as argumentText reads it.
  std::string text(std::string_view key) const;
  const Json& arguments() const { return arguments_; }
  // The conversation; null once it is gone, when a late completion must do nothing.
  std::shared_ptr<Live> live() const { return live_.lock(); }
  // Answers the call and asks the model to respond. When the call's connection dropped
  // since, or the link refuses the answer, the answer (cut to 600 characters) becomes a
  // system notice that says so instead. Nothing once the conversation is gone.
  void answer(const std::string& answer) const;
  // Hands the answer straight to the link without asking for a response, so the model
  // stays silent.
  void answerQuietly(const std::string& answer) const;

 private:
  std::weak_ptr<Live> live_;
  std::string id_;
  Json arguments_;
  int connection_;
};

// What a tool works with inside a conversation that still exists; valid while that
// conversation is.
class LiveToolParts {
 public:
  explicit LiveToolParts(Live& live) : live_(live) {}

  Live& live() { return live_; }
  LiveHands& hands();
  LiveHistory& history();
  LiveTasks& tasks();
  LiveTeachingFlow& teaching();
  void trace(const std::string& line);
  // A quick action under way keeps the conversation working until it is answered and the
  // response ends.
  void beginWork();
  void endWork();
  // A finished quick action, for the conversation's result callbacks.
  void reportResult(const hands::HandsResult& result);

 private:
  Live& live_;
};

// A parameter of a tool: always a required string.
struct LiveToolParameter {
  const char* name;
  const char* description;
};

struct LiveToolSchema {
  const char* description;
  std::vector<LiveToolParameter> parameters;  // in the order the model is shown them
};

struct LiveTool {
  std::string_view name;
  LiveToolSchema schema;
  // Answers through `call` exactly once, now or later.
  void (*run)(const LiveToolCall& call) = nullptr;
  // False: refused while the user demonstrates a task.
  bool whileTeaching = false;
};

// The function tool the speech service is given for `tool`:
// {"type":"function","name","description","parameters":{"type":"object","required",
// "properties":{name: {"type":"string","description"}}}}.
Json liveToolSchema(const LiveTool& tool);

}  // namespace orvanel::app
