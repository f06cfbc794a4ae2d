// The checks run in the order the replies promise: backend, permission, application.
#include "engine/desktop/desktop_access.h"

#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

DesktopAccess refused(Json reply) {
  DesktopAccess access;
  access.failure = std::move(reply);
  return access;
}

Json accessibilityDenied(platform::Desktop& desktop) {
  std::string message = "Accessibility permission is required";
  if (const std::string advice = desktop.accessibilityAdvice(); !advice.empty())
    message += ": " + advice;
  return failure("accessibility_denied", message);
}

}  // namespace

std::optional<Json> accessibilityMissing(platform::Desktop& desktop) {
  if (desktop.accessibilityTrusted() || desktop.accessibilityAdvice().empty()) return std::nullopt;
  return accessibilityDenied(desktop);
}

DesktopAccess desktopWith(OperationContext& context, DesktopPermission permission) {
  Result<platform::Desktop*> chosen = context.desktop.desktop();
  if (!chosen.ok()) return refused(failure("desktop_backend_invalid", chosen.error()));
  platform::Desktop* desktop = chosen.value();
  if (permission == DesktopPermission::kAccessibility && !desktop->accessibilityTrusted())
    return refused(accessibilityDenied(*desktop));
  if (permission == DesktopPermission::kScreenRecording && !desktop->screenCaptureAllowed()) {
    return refused(failure("screen_recording_denied", "Screen Recording permission is required"));
  }
  DesktopAccess access;
  access.desktop = desktop;
  return access;
}

DesktopAccess desktopForApplication(OperationContext& context, const Json& request,
                                    const std::string& noFrontmostMessage) {
  DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access;
  ApplicationChoice choice = chooseApplication(*access.desktop, request, noFrontmostMessage);
  if (!choice.application) return refused(std::move(choice.failure));
  access.application = std::move(choice.application);
  return access;
}

}  // namespace orvanel::engine
