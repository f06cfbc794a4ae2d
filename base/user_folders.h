// The one mapping from the folders the three programs keep for their user to the XDG Base
// Directory places: every path below the home folder that a store, a log or the
// preferences use starts here, and so does the older layout they are carried over from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/environment.h"
#include "base/unique_fd.h"

namespace orvanel {

// What a folder holds, and so where it lives.
enum class UserFolderRole {
  kEngineData,      // the engine's stores: knowledge, chats, usage cache, library, shortcuts,
                    // profiles, browser profiles, bin, and the service socket's fallback
  kEngineLogs,      // the audit log
  kAppData,         // the app's stores: chats, history, skills, teaching recordings
  kAppLogs,         // the app's log files
  kAppPreferences,  // the app's preferences
};

// A folder named as a root, which may be reached through links (as a home folder or an XDG
// variable may be), and a relative path below it that is walked without following any.
struct UserFolder {
  std::string root;
  std::string relative;

  // root + "/" + relative, lexically normal.
  std::string path() const;
  // The folder `name` (one or more components, no "..") below this one.
  UserFolder below(const std::string& name) const;
};

// The XDG place of `role`: the relative folder "orvanel" (engine roles) or
// "orvanel-corvantis" (app roles) in $XDG_DATA_HOME (data), $XDG_STATE_HOME (logs) or
// $XDG_CONFIG_HOME (preferences) when that variable is an absolute path; otherwise, when it
// is unset, empty or relative, below `home` in ".local/share", ".local/state" or ".config".
// Paths are lexically normal. Looks at nothing but its arguments.
UserFolder xdgUserFolder(UserFolderRole role, const Environment& environment, const std::string& home);

// Where `role` lives: its XDG place, except while that does not exist and the role's older
// folder (formerUserFolder) is the user's own, which happens only when carrying it over
// failed (base/former_folders.h): then the older folder stays in use. The older folder
// counts when every component below the home folder is a real directory of the effective
// user (never a link), and for a shared older folder (formerFolderIsShared) only while it
// holds one of the role's own files, a regular file of the user. Looks only at the folders'
// and files' status.
UserFolder userFolder(UserFolderRole role, const Environment& environment, const std::string& home);

// userFolder(role, environment, home).below(name).path(): the path of `name` in the folder.
std::string userFolderPath(UserFolderRole role, const Environment& environment,
                           const std::string& home, const std::string& name);

// Where `role` lived in the older layout below `home`: "Library/Application Support/Orvanel",
// "Library/Logs/Orvanel", "Library/Application Support/OrvanelCorvantis" or
// "Library/Preferences"; nothing for the app's logs, which never lived there.
std::optional<UserFolder> formerUserFolder(UserFolderRole role, const std::string& home);

// True for the app's preferences, whose older folder "Library/Preferences" other programs
// share: of it only the app's own files (isAppPreferencesFileName) are the app's.
bool formerFolderIsShared(UserFolderRole role);

// The names the app gives its preferences files: "org.orvanel.corvantis.json", a test
// suite's "orvanel-tests-NAME.json", and either followed by ".unreadable-" and the time the
// app set an unreadable one aside.
bool isAppPreferencesFileName(std::string_view name);

// The per-user runtime folder: $XDG_RUNTIME_DIR, lexically normal, when it is an absolute
// path of an existing directory (not a link) owned by the effective user with mode exactly
// 0700; else an empty text. Only looks at the folder's status.
std::string trustedRuntimeFolder(const Environment& environment);

// The service socket's default path: "orvanel/orvanel.sock" in the trusted runtime folder
// when there is one, else "runtime/orvanel.sock" in the engine's data folder.
std::string defaultServiceSocketPath(const Environment& environment, const std::string& home);

// The base folder of the user's data files, where other programs keep theirs too (the
// desktop's applications, the Trash): $XDG_DATA_HOME when it is an absolute path, else
// ".local/share" below `home`; lexically normal. Looks at nothing but its arguments.
std::string userDataHome(const Environment& environment, const std::string& home);

// The programs that keep folders for their user.
enum class Program { kEngine, kApp };

// The folders one program keeps for its user, all found from one home. A program resolves
// them once where it starts, after carrying its older folders over (base/former_folders.h),
// and hands them to its stores, so every file of one run lies below the same root.
struct ProgramFolders {
  std::string home;        // the home folder the defaults lie below (homeDirectory)
  std::string dataHome;    // userDataHome(environment, home)
  UserFolder data;         // userFolder of the program's data role
  UserFolder logs;         // userFolder of the program's log role
  UserFolder preferences;  // the app's preferences (userFolder); none (empty root) for the engine
  std::string runtime;     // trustedRuntimeFolder(environment), or empty
};

// The folders of `program` below `home`: its data, log and (for the app) preferences roles
// by userFolder, so an older folder still in use is found as userFolder finds it.
ProgramFolders resolveProgramFolders(Program program, const Environment& environment,
                                     const std::string& home);

// The same below homeDirectory(environment): HOME when it is absolute, else the account's.
ProgramFolders resolveProgramFolders(Program program, const Environment& environment);

// The service socket's default path in the engine's folders: "orvanel/orvanel.sock" in the
// runtime folder when there is one, else "runtime/orvanel.sock" in the data folder.
std::string serviceSocketPath(const ProgramFolders& engine);

// Makes `folder` whole: a missing root is made with its missing parents (0700, also when
// the home folder itself is missing); an existing root is used as it is, links and all.
// Below the root every component is a real directory (never a link), the missing ones made
// 0700, and the last one is the user's with mode exactly 0700 (repaired from a wider one).
// Errors are errno values (generic_category): EINVAL for a relative root, an empty relative
// part or one that climbs, EACCES for a component that is a link, not a directory or
// another user's, otherwise the failing call's own.
std::error_code makeUserFolder(const UserFolder& folder);

// As makeUserFolder, and on success stores the final folder's descriptor (O_RDONLY |
// O_DIRECTORY, close-on-exec) in `opened`; on failure `opened` is left invalid.
std::error_code openUserFolder(const UserFolder& folder, UniqueFd& opened);

}  // namespace orvanel
