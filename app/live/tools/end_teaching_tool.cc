// end_teaching: ends the demonstration when the user asks, keeping it unless told not to.
#include "app/live/teaching/live_teaching_flow.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runEndTeaching(const LiveToolCall& call) {
  call.answer(LiveToolParts(*call.live()).teaching().endAnswer(call.text("keep")));
}

}  // namespace

LiveTool endTeachingTool() {
  return {
      "end_teaching",
      {"Teaching only: end the demonstration when the user asks you to (\"ok that's it\", \"stop "
       "recording\"). keep=\"yes\" learns a skill from it; \"no\" discards it (they said to scrap "
       "it). Say it ended only after this returns status ended.",
       {{"keep", "\"yes\" to learn from the demonstration, \"no\" to discard it."}}},
      runEndTeaching,
      true};
}

}  // namespace orvanel::app
