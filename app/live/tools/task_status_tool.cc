// task_status: what the background task is doing.
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runTaskStatus(const LiveToolCall& call) {
  call.answer(LiveToolParts(*call.live()).tasks().status());
}

}  // namespace

LiveTool taskStatusTool() {
  return {"task_status", {"What the background task is doing right now.", {}}, runTaskStatus};
}

}  // namespace orvanel::app
