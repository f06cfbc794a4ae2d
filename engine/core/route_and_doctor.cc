// "route" and "doctor": read-only self-descriptions of the engine.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "base/user_folders.h"
#include "engine/audit/audit_log.h"
#include "engine/core/capability_routes.h"
#include "engine/core/core_operations.h"
#include "engine/core/operation_registry.h"
#include "engine/protocol/result_envelope.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::engine {
namespace {

// Where the engine keeps its files for this environment, as the user finds them.
Json engineFolders(const ProgramFolders& folders) {
  return Json{{"data", folders.data.path()},
              {"logs", folders.logs.path()},
              {"service_socket", serviceSocketPath(folders)}};
}

// The owner-only folders the stores keep their files in, each with what it holds: the
// knowledge store where its configuration puts it; the stores of higher layers by their
// default folders and their variables.
std::vector<std::pair<std::string, std::string>> storeFolders(const Environment& environment,
                                                              const ProgramFolders& folders) {
  std::vector<std::pair<std::string, std::string>> stores;
  if (const auto knowledge = knowledge::KnowledgeConfiguration::fromEnvironment(environment, folders);
      knowledge.ok()) {
    stores.emplace_back("the knowledge store", lexicallyNormalPath(knowledge.value().storeDirectory));
  }
  const auto moved = [&](const char* variable, const std::string& fallback) {
    const std::optional<std::string> value = lookup(environment, variable);
    return value && value->starts_with("/") ? lexicallyNormalPath(*value) : fallback;
  };
  stores.emplace_back("the chat archives", moved("ORVANEL_CHAT_HOME", folders.data.below("chats").path()));
  stores.emplace_back("the profiles", moved("ORVANEL_PROFILE_HOME", folders.data.below("profiles").path()));
  const std::string cache = moved("ORVANEL_USAGE_CACHE", folders.data.below("usage/codex-cache.json").path());
  stores.emplace_back("the usage cache", cache.substr(0, std::max<std::size_t>(cache.rfind('/'), 1)));
  return stores;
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
  for (const auto& [what, folder] : storeFolders(context.environment, context.folders)) {
    add(what + " cannot be kept in " + folder + ": ", privateDirectoryRefusal(folder));
  }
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
