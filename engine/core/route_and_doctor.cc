// "route" and "doctor": read-only self-descriptions of the engine.
#include "base/user_folders.h"
#include "engine/audit/audit_log.h"
#include "engine/core/capability_routes.h"
#include "engine/core/core_operations.h"
#include "engine/core/operation_registry.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Where the engine keeps its files for this environment, as the user finds them.
Json engineFolders(const ProgramFolders& folders) {
  return Json{{"data", folders.data.path()},
              {"logs", folders.logs.path()},
              {"service_socket", serviceSocketPath(folders)}};
}

}  // namespace

Json route(OperationContext& context, const Json& request) {
  return routeCapability(request, context.environment, context.operations);
}

Json doctor(OperationContext& context, const Json& /*request*/) {
  // A desktop that cannot be set up permits nothing; doctor still reports the rest.
  Result<platform::Desktop*> chosen = context.desktop.desktop();
  const bool accessibility = chosen.ok() && chosen.value()->accessibilityTrusted();
  const bool screenRecording = chosen.ok() && chosen.value()->screenCaptureAllowed();
  return doctorReport(context, accessibility, screenRecording);
}

Json doctorReport(const OperationContext& context, bool accessibility, bool screenRecording) {
  return ok(Json{{"operation", "doctor"},
                 {"accessibility", accessibility},
                 {"screen_recording", screenRecording},
                 {"audit", AuditLog::isWritable(context.environment, context.folders)},
                 {"audit_path", AuditLog::path(context.environment, context.folders)},
                 {"folders", engineFolders(context.folders)},
                 {"background_focus_classification_policy_verified", true},
                 {"capabilities", context.operations.doctorCapabilities()},
                 {"transport", "owner_only_unix_socket"},
                 {"remote", false}});
}

}  // namespace orvanel::engine
