// "desktop_status", "desktop_switch" and "hid_status": what the engine can do with the
// desktop's virtual desktops and how it injects input.
#include "base/json_members.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_focus.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

namespace {

// How long a window manager may take to show the workspace asked for, and how often it is
// looked at meanwhile.
constexpr Duration kSwitchWait = std::chrono::seconds(1);
constexpr Duration kSwitchPoll = std::chrono::milliseconds(20);

std::optional<platform::Workspaces> workspacesOf(OperationContext& context) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return std::nullopt;
  return access.desktop->workspaces();
}

Json switchFailure(const std::string& code, const std::string& message) {
  Json reply = failure(code, message);
  reply["operation"] = "desktop_switch";
  return reply;
}

}  // namespace

Json desktopStatus(OperationContext& context, const Json&) {
  const std::optional<platform::Workspaces> workspaces = workspacesOf(context);
  Json reply{{"operation", "desktop_status"},
             {"platform", "linux"},
             {"switch_supported", workspaces && workspaces->names.size() > 1},
             {"enumeration_supported", workspaces.has_value()}};
  if (workspaces) {
    reply["workspaces"] = workspaces->names;
    reply["current_workspace"] = workspaces->current;
    reply["note"] = "workspaces are the window manager's desktops";
  } else {
    reply["note"] = "this desktop keeps no workspaces";
  }
  return ok(std::move(reply));
}

Json desktopSwitch(OperationContext& context, const Json& request) {
  const std::string direction = jsonStringOr(request, "direction", "");
  if (direction != "left" && direction != "right")
    return failure("invalid_desktop_direction", "desktop switch direction must be left or right");
  if (std::optional<Json> refused = requireExpectedApp(context, request)) {
    (*refused)["operation"] = "desktop_switch";
    return *refused;
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) {
    Json reply = access.failure;
    reply["operation"] = "desktop_switch";
    return reply;
  }
  platform::Desktop& desktop = *access.desktop;
  // The window manager's workspaces are switched by the window manager: a key chord would
  // reach the front application, where it moves the caret on most desktops.
  const std::optional<platform::Workspaces> workspaces = desktop.workspaces();
  if (!workspaces) {
    return switchFailure("workspaces_unavailable", "this desktop keeps no workspaces to switch between");
  }
  const bool left = direction == "left";
  if ((left && workspaces->current == 0) ||
      (!left && workspaces->current + 1 >= workspaces->names.size())) {
    return switchFailure("no_workspace_in_direction",
                         "there is no workspace to the " + direction + " of the current one");
  }
  const std::size_t target = left ? workspaces->current - 1 : workspaces->current + 1;
  Json reply{{"operation", "desktop_switch"},
             {"workspace", target},
             {"workspace_name", workspaces->names[target]}};
  if (jsonIsTrue(request, "dry_run")) {
    reply["status"] = "planned";
    reply["dry_run"] = true;
    return ok(std::move(reply));
  }
  if (!desktop.showWorkspace(target))
    return switchFailure("desktop_switch_failed", "the window manager refused the switch");
  // Verified by reading the shown workspace back.
  Clock& clock = desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kSwitchWait;
  bool shown = false;
  while (true) {
    const std::optional<platform::Workspaces> now = desktop.workspaces();
    shown = now && now->current == target;
    if (shown || clock.monotonicNow() >= deadline) break;
    clock.sleepFor(kSwitchPoll);
  }
  reply["status"] = shown ? "verified" : "dispatched_unverified";
  reply["verified"] = shown;
  reply["exactly_once"] = true;
  return ok(std::move(reply));
}

Json hidStatus(OperationContext& context, const Json&) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  const bool trusted = access.desktop != nullptr && access.desktop->accessibilityTrusted();
  return ok(Json{{"operation", "hid_status"},
                 {"accessibility_event_injection", trusted},
                 {"cg_event_available", true},
                 {"real_hid_daemon", false},
                 {"source_owned", true}});
}

}  // namespace orvanel::engine
