// The engine's side of the caller-named-file rule (base/caller_named_file.h): which paths
// are its own, and the audit records of a caller-named write that runs outside the
// engine's dispatch (a local tool, a knowledge command).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/caller_named_file.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/result.h"
#include "base/user_folders.h"
#include "base/clock.h"

namespace orvanel::engine {

// The paths no request may have written, lexically normalised: the audit log, its lock
// and its older generations; the knowledge home (the store, its "-wal" and "-shm", the
// memory log, the source records, the sync journal); the folders the engine keeps under
// the home folder (the engine's data folder, where the service socket, chat archives,
// profiles, browser profiles and usage cache live by default, and its log folder, each in
// its XDG place and in the older "Library/..." layout it is carried over from), of HOME and
// of the account's home; the socket's folder in the user's runtime folder; and each of those stores
// moved elsewhere by its variable (ORVANEL_CHAT_HOME, ORVANEL_PROFILE_HOME,
// ORVANEL_BROWSER_PROFILE_ROOT, ORVANEL_USAGE_CACHE when absolute).
std::vector<std::string> enginePrivatePaths(const Environment& environment);

// orvanel::writeCallerNamedFile with enginePrivatePaths(environment).
Result<std::string, CallerNamedFileError> writeCallerNamedFile(const std::string& path,
                                                               std::string_view bytes,
                                                               std::string_view what,
                                                               std::string_view writeFailedCode,
                                                               const Environment& environment);

// Runs `run`, a command that writes the caller-named file of `request` ({"op", "output"})
// outside the engine's dispatch, between the records the gate keeps of a mutation: the
// intent first (when it cannot be stored, answers the "audit_unavailable" failure and
// `run` does not run), then the result with the envelope `run` answered (when that cannot
// be stored, the "post_commit_audit_unavailable" failure carrying it). The records go to
// the audit log of `environment` and the engine's `folders`.
Json auditedCallerNamedWrite(const Json& request, const Environment& environment,
                             const ProgramFolders& folders, Clock& clock,
                             const std::function<Json()>& run);

}  // namespace orvanel::engine
