// The engine's own paths come from the modules that keep them where this layer can ask
// them (the audit log, the knowledge configuration); the stores of higher layers are
// named by their default folders and their variables. The folders are worked out here from
// the environment alone, below HOME and below the account's home alike, rather than taken
// from the run: a write must stay out of the engine's folders whichever home another run
// of the engine (or an older one) took them from.
#include "engine/core/caller_named_file.h"

#include "base/json_members.h"
#include "base/private_directory.h"
#include "base/user_folders.h"
#include "engine/audit/audit_log.h"
#include "engine/core/mutation_gate.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::engine {

std::vector<std::string> enginePrivatePaths(const Environment& environment) {
  const ProgramFolders own = resolveProgramFolders(Program::kEngine, environment);
  const std::string log = AuditLog::path(environment, own);
  std::vector<std::string> paths = {log, log + ".lock", log + ".1", log + ".2", log + ".3"};
  const auto knowledge = knowledge::KnowledgeConfiguration::fromEnvironment(environment, own);
  if (knowledge.ok()) paths.push_back(lexicallyNormalPath(knowledge.value().storeDirectory));
  for (const std::string& home : {homeDirectory(environment), accountHomeDirectory()}) {
    if (home.empty() || home.front() != '/') continue;
    const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment, home);
    paths.push_back(folders.data.path());
    paths.push_back(folders.logs.path());
    for (const UserFolderRole role : {UserFolderRole::kEngineData, UserFolderRole::kEngineLogs}) {
      if (const std::optional<UserFolder> former = formerUserFolder(role, home)) {
        paths.push_back(former->path());
      }
    }
  }
  if (const std::string runtime = trustedRuntimeFolder(environment); !runtime.empty()) {
    paths.push_back(lexicallyNormalPath(runtime + "/orvanel"));
  }
  for (const char* variable : {"ORVANEL_CHAT_HOME", "ORVANEL_PROFILE_HOME",
                               "ORVANEL_BROWSER_PROFILE_ROOT", "ORVANEL_USAGE_CACHE"}) {
    const std::optional<std::string> moved = lookup(environment, variable);
    if (moved && !moved->empty() && moved->front() == '/') paths.push_back(lexicallyNormalPath(*moved));
  }
  return paths;
}

Result<std::string, CallerNamedFileError> writeCallerNamedFile(const std::string& path,
                                                               std::string_view bytes,
                                                               std::string_view what,
                                                               std::string_view writeFailedCode,
                                                               const Environment& environment) {
  return orvanel::writeCallerNamedFile(path, bytes, what, writeFailedCode,
                                       enginePrivatePaths(environment));
}

Json auditedCallerNamedWrite(const Json& request, const Environment& environment,
                             const ProgramFolders& folders, Clock& clock,
                             const std::function<Json()>& run) {
  if (!AuditLog::append(request, Json::object(), "intent", true, environment, folders, clock))
    return auditIntentFailure(AuditLog::unwritableReason(environment, folders));
  Json response = run();
  if (!AuditLog::append(request, response, "result", true, environment, folders, clock)) {
    const std::string name = jsonString(request, "op").value_or("");
    return postCommitAuditFailure(mutatingOperation({.name = name}), request, response);
  }
  return response;
}

}  // namespace orvanel::engine
