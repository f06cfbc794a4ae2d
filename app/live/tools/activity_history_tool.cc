// activity_history: a search of what the user did earlier, answered with the activity
// history's own text.
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runActivityHistory(const LiveToolCall& call) {
  LiveToolParts(*call.live()).history().search(call.text("query"), [call](std::string text) {
    call.answer(text);
  });
}

}  // namespace

LiveTool activityHistoryTool() {
  return {
      "activity_history",
      {"Search what the user did earlier today or on previous days. Returns up to five matching "
       "block summaries, then full-entry FTS excerpts; ask for more with a narrower query.",
       {{"query",
         "Names, app, or words from the earlier activity; empty for latest observations."}}},
      runActivityHistory};
}

}  // namespace orvanel::app
