// start_task: a multi-step task in the background, from the model's brief.
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runStartTask(const LiveToolCall& call) {
  call.answer(LiveToolParts(*call.live()).tasks().start(call.text("brief")));
}

}  // namespace

LiveTool startTaskTool() {
  return {
      "start_task",
      {"Start a multi-step task on this computer in the background. Returns immediately; you'll get a "
       "system message when it finishes or has a question.",
       {{"brief",
         "Complete brief: goal, every relevant detail from the conversation, and what done looks "
         "like."}}},
      runStartTask};
}

}  // namespace orvanel::app
