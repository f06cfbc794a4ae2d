// The conversation's tool table. Adding a tool is its own file that makes its row, its
// declaration in live_tools.h, its place in the table below and its line in the build file.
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
