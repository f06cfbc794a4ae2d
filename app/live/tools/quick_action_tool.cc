// quick_action: an instant one-step action through the action service, written into the
// thread of the exchange that asked for it.
#include "app/live/live.h"
#include "app/live/tasks/live_tasks.h"
#include "app/live/tools/live_tools.h"
#include "app/live/tools/tool_text.h"
#include "base/random_uuid.h"

namespace orvanel::app {
namespace {

// A request is run by the hands while a chat record stands for it under a fresh key. The
// completion finds the conversation again, ends the work begun here, removes or finishes the
// record by that key and answers with the whole result. An empty request is answered before any
// work or record is begun.
void runQuickAction(const LiveToolCall& call) {
  const std::string request = call.text("request");
  if (request.empty()) return call.answer(toolAnswer("failed", "Empty request."));
  LiveToolParts parts(*call.live());
  parts.beginWork();
  static int fallbackKeys = 0;
  // The argument of value_or is evaluated even when a UUID was made, so the counter rises on each
  // run; fallback keys such as quick-1 and quick-4 may skip numbers but don't repeat within the
  // process.
  const std::string key = randomUuid().value_or("quick-" + std::to_string(++fallbackKeys));
  parts.tasks().addRecord(key, ChatKind::kTask);
  parts.hands().run(request, [call, key](const hands::HandsResult& result) {
    const std::shared_ptr<Live> live = call.live();
    if (!live) return;
    LiveToolParts parts(*live);
    parts.endWork();
    parts.trace("quick_action " + firstCharacters(result.status, kLoggedCharacters) + " " +
                firstCharacters(result.message, kLoggedCharacters) + " " +
                std::to_string(result.ms) + "ms");
    // The record is taken back and nothing is reported, but the model still gets the answer and
    // can turn to start_task.
    if (result.status == "not_quick") {
      parts.tasks().removeRecord(key);
    } else {
      parts.tasks().finishRecord(key, result);
      parts.reportResult(result);
    }
    call.answer(result.json());
  });
}

}  // namespace

LiveTool quickActionTool() {
  return {
      "quick_action",
      {"Instant one-step action on the Mac (open app, note, wallpaper colour or new picture, "
       "open/search a website, play a YouTube video). Returns what happened, or not_quick if it "
       "needs start_task.",
       {{"request",
         "The action in plain words, e.g. 'open Calculator' or 'play the Dune trailer on "
         "YouTube'."}}},
      runQuickAction};
}

}  // namespace orvanel::app
