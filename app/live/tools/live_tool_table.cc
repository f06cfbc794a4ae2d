// Adding a tool is one line here and the file that makes its row.
#include "app/live/tools/live_tool_table.h"

#include "app/live/tools/live_tools.h"

namespace orvanel::app {

const std::vector<LiveTool>& liveTools() {
  static const std::vector<LiveTool> kTools = {
      quickActionTool(), activityHistoryTool(), startTaskTool(), taskStatusTool(),
      cancelTaskTool(),  answerTaskTool(),      findSkillTool(), raiseHandTool(),
      endTeachingTool(), reviseSkillTool(),     runSkillTool(),
  };
  return kTools;
}

const LiveTool* findLiveTool(std::string_view name) {
  for (const LiveTool& tool : liveTools()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

const Json& liveToolCatalogue() {
  static const Json catalogue = [] {
    Json tools = Json::array();
    for (const LiveTool& tool : liveTools()) tools.push_back(liveToolSchema(tool));
    return tools;
  }();
  return catalogue;
}

}  // namespace orvanel::app
