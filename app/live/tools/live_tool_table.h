// The conversation's tool table: every tool the model may call, in the order the speech
// service is shown them.
#pragma once

#include <string_view>
#include <vector>

#include "app/live/tools/live_tool.h"
#include "app/live/tools/live_tool_catalogue.h"

namespace orvanel::app {

const std::vector<LiveTool>& liveTools();

// The row named exactly `name` (case matters); null for none.
const LiveTool* findLiveTool(std::string_view name);

}  // namespace orvanel::app
