// The preamble every desktop handler shares: the context's desktop backend, the permission
// the operation needs, and for application-bound operations the application it names.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "engine/core/operation_context.h"
#include "engine/desktop/application_choice.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

enum class DesktopPermission { kNone, kAccessibility, kScreenRecording };

// The desktop a handler works on, or the failure it answers instead.
struct DesktopAccess {
  platform::Desktop* desktop = nullptr;  // set exactly when `failure` is null
  Json failure;
  // The application of an application-bound preamble (desktopForApplication).
  std::optional<platform::RunningApplication> application;
};

// The context's desktop when it has `permission`: "desktop_backend_invalid" with the
// configuration problem when there is no backend, else "accessibility_denied" ("Accessibility
// permission is required") or "screen_recording_denied" ("Screen Recording permission is
// required") when the permission is missing.
DesktopAccess desktopWith(OperationContext& context, DesktopPermission permission);

// The one refusal of every operation that needs accessibility on a desktop that lacks it and
// says what is missing (accessibilityAdvice, a real session without an accessibility bus):
// "accessibility_denied" with "Accessibility permission is required: <advice>", whatever
// the operation would answer for a permission merely not given. Nothing when the desktop is
// trusted or gives no advice.
std::optional<Json> accessibilityMissing(platform::Desktop& desktop);

// desktopWith accessibility, then the application the request names (chooseApplication,
// with `noFrontmostMessage`), or the first failure.
DesktopAccess desktopForApplication(OperationContext& context, const Json& request,
                                    const std::string& noFrontmostMessage);

}  // namespace orvanel::engine
