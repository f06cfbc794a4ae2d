// The app, window, dialog and desktop verbs: each changes the desktop's state and can be
// asked to plan without acting ("dry_run").
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

void appWindowDryRun(RequestBuilder& r) { r.flag("dry_run", "--dry-run"); }

// The application is the operand; these verbs do not read "--app".
void appOperand(RequestBuilder& r) {
  r.operand("app", 1);
  appWindowDryRun(r);
}

constexpr std::array kAppWindowRules = {
    VerbRule{"app-launch", 1, appOperand},
    VerbRule{"app-activate", 1, appOperand},
    VerbRule{"app-quit", 1, appOperand},
    VerbRule{"open", 1,
             [](RequestBuilder& r) {
               r.operand("resource", 1);
               appWindowDryRun(r);
             }},
    VerbRule{"window-move", 0,
             [](RequestBuilder& r) {
               appWindowDryRun(r);
               r.number("x", "--x");
               r.number("y", "--y");
               r.text("app", "--app");
             }},
    VerbRule{"window-resize", 0,
             [](RequestBuilder& r) {
               appWindowDryRun(r);
               r.number("width", "--width");
               r.number("height", "--height");
               r.text("app", "--app");
             }},
    VerbRule{"window-tile", 0,
             [](RequestBuilder& r) {
               appWindowDryRun(r);
               r.requiredText("position", "--position");
               r.text("app", "--app");
             }},
    VerbRule{"dialog-action", 1,
             [](RequestBuilder& r) {
               r.operand("action", 1);
               appWindowDryRun(r);
               r.flag("allow_window", "--allow-window");
               r.text("app", "--app");
               r.text("value", "--value");
               r.text("select_path", "--select-path");
             }},
    VerbRule{"clipboard-write", 1,
             [](RequestBuilder& r) {
               r.operand("text", 1);
               appWindowDryRun(r);
             }},
    VerbRule{"clipboard-clear", 0, appWindowDryRun},
    VerbRule{"notify", 1,
             [](RequestBuilder& r) {
               r.operand("body", 1);
               appWindowDryRun(r);
               r.textOr("title", "--title", "Orvanel");
             }},
    VerbRule{"say", 1,
             [](RequestBuilder& r) {
               r.operand("text", 1);
               appWindowDryRun(r);
               r.text("voice", "--voice");
             }},
    VerbRule{"shortcut-run", 1,
             [](RequestBuilder& r) {
               r.operand("name", 1);
               appWindowDryRun(r);
             }},
    VerbRule{"wallpaper-set", 0,
             [](RequestBuilder& r) {
               appWindowDryRun(r);
               r.text("path", "--path");
             }},
    VerbRule{"desktop-switch", 1,
             [](RequestBuilder& r) {
               r.operand("direction", 1);
               appWindowDryRun(r);
             }},
};

}  // namespace

std::span<const VerbRule> appWindowVerbRules() { return kAppWindowRules; }

}  // namespace orvanel::engine
