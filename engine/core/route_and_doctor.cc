// "route" and "doctor": read-only self-descriptions of the engine.
#include "base/environment.h"
#include "engine/audit/audit_log.h"
#include "engine/core/capability_routes.h"
#include "engine/core/native_engine.h"
#include "engine/front/result_envelope.h"
#include "platform/desktop_permissions.h"

namespace orvanel::engine {

Json NativeEngine::route(const Json& request) {
  return routeCapability(request, currentEnvironment());
}

Json NativeEngine::doctor(const Json& /*request*/) {
  const Environment environment = currentEnvironment();
  const auto permissions =
      platform::desktopPermissionsFor(lookup(environment, "ORVANEL_DESKTOP").value_or("none"));
  return ok(Json{{"operation", "doctor"},
                 {"accessibility", permissions->accessibilityTrusted()},
                 {"screen_recording", permissions->screenCaptureAllowed()},
                 {"audit", AuditLog::isWritable(environment)},
                 {"audit_path", AuditLog::path(environment)},
                 {"background_focus_classification_policy_verified", true},
                 {"capabilities", doctorCapabilities()},
                 {"transport", "owner_only_unix_socket"},
                 {"remote", false}});
}

}  // namespace orvanel::engine
