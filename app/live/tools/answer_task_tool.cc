// answer_task: passes the user's answer to the background task's question.
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runAnswerTask(const LiveToolCall& call) {
  call.answer(LiveToolParts(*call.live()).tasks().answer(call.text("answer")));
}

}  // namespace

LiveTool answerTaskTool() {
  return {"answer_task",
          {"Give the background task the user's answer to its question.",
           {{"answer", "The user's answer, in their words."}}},
          runAnswerTask};
}

}  // namespace orvanel::app
