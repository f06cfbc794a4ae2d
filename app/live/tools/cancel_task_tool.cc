// cancel_task: stops the background task.
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runCancelTask(const LiveToolCall& call) {
  call.answer(LiveToolParts(*call.live()).tasks().cancel());
}

}  // namespace

LiveTool cancelTaskTool() {
  return {"cancel_task", {"Stop the background task.", {}}, runCancelTask};
}

}  // namespace orvanel::app
