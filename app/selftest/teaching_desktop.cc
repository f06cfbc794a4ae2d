// Mousepad through the engine: "frontmost" for the front check, "type" and "key" with the
// expected application so that the engine checks focus again before acting, "app-quit" and
// "dialog-action" for quitting without saving, and the accessibility observation "targets"
// narrowed to text areas for the text: a whole snapshot ranks Mousepad's many menu items
// before its text view and leaves the view out.
#include "app/selftest/teaching_desktop.h"

#include "base/json_members.h"

namespace orvanel::app::selftest {
namespace {

// Mousepad asks once per unsaved document; more rounds than that are never needed.
constexpr int kMaxQuitRounds = 8;

// The engine's answers that say another application is, or came, in front.
bool otherAppInFront(const std::string& code) {
  return code == "frontmost_mismatch" || code == "input_focus_changed" ||
         code == "frontmost_changed";
}

}  // namespace

MousepadDesktop::MousepadDesktop(EngineCommands& commands, Trace trace)
    : commands_(commands), trace_(std::move(trace)) {}

void MousepadDesktop::open() {
  Result<Json> answer = commands_.run({"app-launch", kEditorId});
  if (!answer.ok()) trace_("selftest app-launch: " + answer.error());
}

void MousepadDesktop::quitSavingNo() {
  for (int round = 0; round < kMaxQuitRounds; ++round) {
    Result<Json> quit = commands_.run({"app-quit", kEditorName});
    // Not running, quit, or an answer that cannot be read: nothing more to do.
    if (!quit.ok() || !engineOk(quit.value()) ||
        jsonStringOr(quit.value(), "status", "") == "verified")
      return;
    Result<Json> answered = commands_.run({"dialog-action", "Don't Save", "--app", kEditorName});
    if (!answered.ok() || !engineOk(answered.value())) return;
  }
}

bool MousepadDesktop::inFront() {
  Result<Json> answer = commands_.run({"frontmost"});
  return answer.ok() && engineOk(answer.value()) &&
         jsonStringOr(answer.value(), "bundle_id", "") == kEditorId;
}

bool MousepadDesktop::newDocument() {
  if (!inFront()) return false;
  Result<Json> answer = commands_.run({"key", "cmd+n", "--expect-app", kEditorName});
  if (!answer.ok()) {
    trace_("selftest key: " + answer.error());
    return true;
  }
  return !otherAppInFront(engineErrorCode(answer.value()));
}

bool MousepadDesktop::typeText(const std::string& text) {
  if (!inFront()) return false;
  // The text goes on the engine's standard input, never on its command line.
  Result<Json> answer =
      commands_.runWithInput({"type", "--stdin", "--expect-app", kEditorName}, text);
  if (!answer.ok()) {
    trace_("selftest type: " + answer.error());
    return true;
  }
  return !otherAppInFront(engineErrorCode(answer.value()));
}

std::string MousepadDesktop::documentsText() {
  Result<Json> answer =
      commands_.run({"targets", "--app", kEditorName, "--role", "AXTextArea", "--top", "100"});
  if (!answer.ok() || !engineOk(answer.value())) return {};
  const Json* list = jsonMember(answer.value(), "targets");
  if (list == nullptr || !list->is_array()) return {};
  std::string text;
  for (const Json& target : *list) {
    if (jsonStringOr(target, "role", "") != "AXTextArea") continue;
    text += jsonStringOr(target, "label", "") + "\n";
  }
  return text;
}

}  // namespace orvanel::app::selftest
