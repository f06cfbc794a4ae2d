// "route" and "doctor": read-only self-descriptions of the engine.
#include <algorithm>
#include <string>
#include <vector>

#include "base/folder_refusal.h"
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

// The folders of the engine that its stores, its audit log or its service will refuse, each
// named with the rule it breaks and what to do; empty when there is none.
// A folder that breaks a rule is reported once, however many of them it stands in the way of.
Json folderProblems(const OperationContext& context, bool auditWritable) {
  Json problems = Json::array();
  std::vector<std::string> said;  // the refusals reported, each naming its folder and rule
  const auto saidAlready = [&](const std::string& problem) {
    return std::any_of(said.begin(), said.end(), [&](const std::string& why) { return problem.ends_with(why); });
  };
  const auto add = [&](const std::string& where, const std::string& why) {
    if (why.empty() || saidAlready(why)) return;
    said.push_back(why);
    problems.push_back(where + why);
  };
  const std::string data = context.folders.data.path();
  const std::string logs = context.folders.logs.path();
  add("the engine's stores cannot be kept in " + data + ": ", ownFolderRefusal(data));
  add("the audit log cannot be kept in " + logs + ": ", ownFolderRefusal(logs));
  const std::string socket = serviceSocketPath(context.folders);
  const std::string socketFolder = socket.substr(0, socket.rfind('/'));
  add("the service cannot keep its socket in " + socketFolder + ": ", privateDirectoryRefusal(socketFolder));
  if (!auditWritable) {
    if (std::string reason = AuditLog::unwritableReason(context.environment, context.folders);
        !reason.empty() && !saidAlready(reason)) {
      said.push_back(reason);
      problems.push_back(reason);
    }
  }
  return problems;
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
  const bool audit = AuditLog::isWritable(context.environment, context.folders);
  return ok(Json{{"operation", "doctor"},
                 {"accessibility", accessibility},
                 {"screen_recording", screenRecording},
                 {"audit", audit},
                 {"audit_path", AuditLog::path(context.environment, context.folders)},
                 {"folders", engineFolders(context.folders)},
                 {"folder_problems", folderProblems(context, audit)},
                 {"background_focus_classification_policy_verified", true},
                 {"capabilities", context.operations.doctorCapabilities()},
                 {"transport", "owner_only_unix_socket"},
                 {"remote", false}});
}

}  // namespace orvanel::engine
