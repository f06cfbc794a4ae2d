// raise_hand: the assistant's quiet signal that it has a question during a demonstration.
#include "app/live/teaching/live_teaching_flow.h"
#include "app/live/tools/live_tools.h"

namespace orvanel::app {
namespace {

void runRaiseHand(const LiveToolCall& call) {
  call.answerQuietly(LiveToolParts(*call.live()).teaching().raiseHandAnswer(call.text("question")));
}

}  // namespace

LiveTool raiseHandTool() {
  return {
      "raise_hand",
      {"Teaching only: quietly signal the user (a sound and an amber light, no speech) that you "
       "have a question that genuinely changes the skill. Ask it only when they respond to you.",
       {{"question", "The one short question you want to ask."}}},
      runRaiseHand,
      true};
}

}  // namespace orvanel::app
