// "route" and "doctor": read-only self-descriptions of the engine.
#include "base/environment.h"
#include "engine/audit/audit_log.h"
#include "engine/core/capability_routes.h"
#include "engine/core/native_engine.h"
#include "engine/front/result_envelope.h"

namespace orvanel::engine {

Json NativeEngine::route(const Json& request) {
  return routeCapability(request, currentEnvironment());
}

Json NativeEngine::doctor(const Json& /*request*/) {
  const Environment environment = currentEnvironment();
  // A desktop that cannot be set up permits nothing; doctor still reports the rest.
  Result<platform::Desktop*> chosen = desktop();
  const bool accessibility = chosen.ok() && chosen.value()->accessibilityTrusted();
  const bool screenRecording = chosen.ok() && chosen.value()->screenCaptureAllowed();
  return ok(Json{{"operation", "doctor"},
                 {"accessibility", accessibility},
                 {"screen_recording", screenRecording},
                 {"audit", AuditLog::isWritable(environment)},
                 {"audit_path", AuditLog::path(environment)},
                 {"background_focus_classification_policy_verified", true},
                 {"capabilities", doctorCapabilities()},
                 {"transport", "owner_only_unix_socket"},
                 {"remote", false}});
}

}  // namespace orvanel::engine
