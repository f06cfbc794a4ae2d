// The rows of the conversation's tool table, one source file each.
#pragma once

#include "app/live/tools/live_tool.h"

namespace orvanel::app {

// quick_action_tool.cc: an instant one-step action through the action service; "not_quick"
// leaves no chat entry and no result.
LiveTool quickActionTool();
// activity_history_tool.cc: the activity history's search text for "query".
LiveTool activityHistoryTool();
// start_task_tool.cc, run_skill_tool.cc, task_status_tool.cc, cancel_task_tool.cc,
// answer_task_tool.cc: the one background task (see LiveTasks).
LiveTool startTaskTool();
LiveTool runSkillTool();
LiveTool taskStatusTool();
LiveTool cancelTaskTool();
LiveTool answerTaskTool();
// find_skill_tool.cc: the taught skills matching "request"; likely ones (p >= 0.1) are
// answered, and up to three offered on screen when the match is not confident.
LiveTool findSkillTool();
// raise_hand_tool.cc, end_teaching_tool.cc: the two tools that run while teaching (see
// LiveTeachingFlow).
LiveTool raiseHandTool();
LiveTool endTeachingTool();
// revise_skill_tool.cc: the user's changes to the skill learned last, shown as its
// checklist when the service revised it.
LiveTool reviseSkillTool();

}  // namespace orvanel::app
