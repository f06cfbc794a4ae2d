// "desktop_status", "desktop_switch" and "hid_status": what the engine can do with the
// desktop's virtual desktops and how it injects input.
#include "base/json_members.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json desktopStatus(OperationContext&, const Json&) {
  return ok(Json{
      {"operation", "desktop_status"},
      {"platform", "linux"},
      {"switch_supported", true},
      {"enumeration_supported", false},
      {"note", "macOS exposes Space switching but not a supported public Space inventory API"}});
}

Json desktopSwitch(OperationContext& context, const Json& request) {
  const std::string direction = jsonStringOr(request, "direction", "");
  std::string chord;
  if (direction == "left") {
    chord = "ctrl+left";
  } else if (direction == "right") {
    chord = "ctrl+right";
  } else {
    return failure("invalid_desktop_direction", "desktop switch direction must be left or right");
  }
  Json chordRequest{{"op", "key"}, {"key", chord}, {"dry_run", jsonIsTrue(request, "dry_run")}};
  if (std::optional<std::string> expected = jsonString(request, "expect_app"))
    chordRequest["expect_app"] = *expected;
  // Called directly: the switch itself is the one audited operation, not its chord.
  Json reply = key(context, chordRequest);
  reply["operation"] = "desktop_switch";
  return reply;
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
