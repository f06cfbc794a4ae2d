// The XDG variables are trusted only when absolute, as the Base Directory rules ask; the
// runtime folder only when its status says it is the user's alone, since a stale or shared
// value would put the socket where another user can reach it.
#include "base/user_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/missing_folders.h"
#include "base/own_folders.h"
#include "base/private_directory.h"

namespace orvanel {
namespace {

// Turns a role, an environment and a home folder into a root plus a relative path, and creates or
// opens that folder when asked. placeOf supplies the fixed names, xdgUserFolder applies the
// environment to them, and userFolder chooses between that result and the older layout by looking
// at the disk. resolveProgramFolders gathers these choices with the runtime folder, and
// serviceSocketPath builds on what it gathered. Finding a folder creates nothing; only
// makeUserFolder and openUserFolder write to disk, each making the root before the part below it.
// No state is kept between calls, so a later call can answer differently once the folders have
// changed.
struct Place {
  const char* variable;        // the XDG variable that moves the base folder
  const char* belowHome;       // the base folder's default below the home folder
  const char* name;            // the program's folder inside the base folder
  const char* formerBelowHome;  // the older layout's folder, or nullptr
};

Place placeOf(UserFolderRole role) {
  switch (role) {
    case UserFolderRole::kEngineData:
      return {"XDG_DATA_HOME", ".local/share", "orvanel", "Library/Application Support/Orvanel"};
    case UserFolderRole::kEngineLogs:
      return {"XDG_STATE_HOME", ".local/state", "orvanel", "Library/Logs/Orvanel"};
    case UserFolderRole::kAppData:
      return {"XDG_DATA_HOME", ".local/share", "orvanel-corvantis",
              "Library/Application Support/OrvanelCorvantis"};
    case UserFolderRole::kAppLogs:
      return {"XDG_STATE_HOME", ".local/state", "orvanel-corvantis", nullptr};
    case UserFolderRole::kAppPreferences:
      return {"XDG_CONFIG_HOME", ".config", "orvanel-corvantis", "Library/Preferences"};
  }
  // Reached only by a value outside the enumerators, since every named role returns above.
  return {"XDG_DATA_HOME", ".local/share", "orvanel", nullptr};
}

// An unset variable and an empty one both fail here, and the emptiness test must precede front(),
// which is undefined on an empty string.
bool isAbsolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

std::string joined(const std::string& root, const std::string& relative) {
  // An empty relative part names the root itself, so no separator is added.
  if (relative.empty()) return lexicallyNormalPath(root);
  return lexicallyNormalPath(root + "/" + relative);
}

// A missing root is made with its parents; one that exists is opened as it is below.
std::error_code makeMissingRoot(const std::string& root) {
  if (root.empty() || root.front() != '/') return {EINVAL, std::generic_category()};
  struct stat info {};
  // stat follows links, so a root reached through a link counts as existing. Only existence is
  // tested; what the root is gets settled by the call that walks below it.
  if (::stat(root.c_str(), &info) == 0) return {};
  if (errno != ENOENT) return {errno, std::generic_category()};
  return makeMissingFolders(lexicallyNormalPath(root));
}

// The older folder is the user's own, and a shared one holds one of the role's own files.
bool formerStaysInUse(UserFolderRole role, const UserFolder& former) {
  const OwnFolder folder = openOwnFolderBelow(former.root, former.relative);
  if (folder.state != OwnFolderState::kOwn) return false;
  if (!formerFolderIsShared(role)) return true;
  // closedir closes the descriptor its stream was built on, while fstatat below still needs
  // folder's own, so the listing runs on a duplicate.
  const int listed = ::dup(folder.folder.get());
  if (listed < 0) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
  // fdopendir takes over the descriptor only on success; after a failure it is still ours to
  // close.
  if (entries == nullptr) {
    ::close(listed);
    return false;
  }
  // The end of the listing and a read error both give null, so either one means no file of the app
  // was found.
  while (const dirent* entry = ::readdir(entries.get())) {
    struct stat info {};
    // The cheap name test runs first, so other programs' files cost no status call. Without
    // AT_SYMLINK_NOFOLLOW, a link bearing the right name would be judged by its target.
    if (isAppPreferencesFileName(entry->d_name) &&
        ::fstatat(folder.folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UserFolder::path() const { return joined(root, relative); }

UserFolder UserFolder::below(const std::string& name) const {
  // Only the relative part grows, so the root keeps its meaning: "orvanel" with
  // "runtime/orvanel.sock" gives "orvanel/runtime/orvanel.sock".
  return {root, relative.empty() ? name : relative + "/" + name};
}

UserFolder xdgUserFolder(UserFolderRole role, const Environment& environment, const std::string& home) {
  const Place place = placeOf(role);
  const std::optional<std::string> moved = lookup(environment, place.variable);
  // The split differs by case. With XDG_DATA_HOME=/srv/d the root is /srv/d and the relative part
  // "orvanel"; unset, with home /home/u, the root is /home/u and the relative part
  // ".local/share/orvanel", so ".local" and "share" then fall under the stricter rules for
  // components below a root.
  if (isAbsolute(moved)) return {lexicallyNormalPath(*moved), place.name};
  return {lexicallyNormalPath(home), std::string(place.belowHome) + "/" + place.name};
}

UserFolder userFolder(UserFolderRole role, const Environment& environment, const std::string& home) {
  UserFolder place = xdgUserFolder(role, environment, home);
  const std::optional<UserFolder> former = formerUserFolder(role, home);
  struct stat info {};
  // lstat makes even a dangling link at the XDG place count as present. Errors other than these
  // two, such as EACCES, do not prove absence, so the XDG place is kept.
  if (former && ::lstat(place.path().c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR) &&
      formerStaysInUse(role, *former)) {
    return *former;
  }
  return place;
}

std::string userFolderPath(UserFolderRole role, const Environment& environment,
                           const std::string& home, const std::string& name) {
  return userFolder(role, environment, home).below(name).path();
}

std::optional<UserFolder> formerUserFolder(UserFolderRole role, const std::string& home) {
  const Place place = placeOf(role);
  if (place.formerBelowHome == nullptr) return std::nullopt;
  return UserFolder{lexicallyNormalPath(home), place.formerBelowHome};
}

bool formerFolderIsShared(UserFolderRole role) { return role == UserFolderRole::kAppPreferences; }

bool isAppPreferencesFileName(std::string_view name) {
  // A set-aside file keeps its store's name in front of the mark and the time.
  if (const std::size_t mark = name.find(".unreadable-"); mark != std::string_view::npos) {
    name = name.substr(0, mark);
  }
  if (name == "org.orvanel.corvantis.json") return true;
  constexpr std::string_view kSuite = "orvanel-tests-";
  constexpr std::string_view kEnding = ".json";
  // The strict comparison demands at least one character between prefix and ending:
  // "orvanel-tests-.json" has 14 + 5 = 19 and fails, "orvanel-tests-a.json" has 20 and passes.
  return name.size() > kSuite.size() + kEnding.size() && name.starts_with(kSuite) &&
         name.ends_with(kEnding);
}

std::string trustedRuntimeFolder(const Environment& environment) {
  const std::optional<std::string> runtime = lookup(environment, "XDG_RUNTIME_DIR");
  if (!isAbsolute(runtime)) return "";
  const std::string path = lexicallyNormalPath(*runtime);
  int raw;
  do {
    raw = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd folder(raw);
  struct stat info {};
  // The checks read the opened descriptor, so they all describe one directory. The mask includes
  // the set-id and sticky bits, so mode 01700 is refused as well as 0750.
  const bool own = folder.valid() && ::fstat(folder.get(), &info) == 0 && S_ISDIR(info.st_mode) &&
                   info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
  return own ? path : "";
}

std::string defaultServiceSocketPath(const Environment& environment, const std::string& home) {
  return serviceSocketPath(resolveProgramFolders(Program::kEngine, environment, home));
}

std::string userDataHome(const Environment& environment, const std::string& home) {
  const std::optional<std::string> moved = lookup(environment, "XDG_DATA_HOME");
  if (isAbsolute(moved)) return lexicallyNormalPath(*moved);
  return joined(home, ".local/share");
}

ProgramFolders resolveProgramFolders(Program program, const Environment& environment,
                                     const std::string& home) {
  ProgramFolders folders;
  folders.home = lexicallyNormalPath(home);
  folders.dataHome = userDataHome(environment, folders.home);
  if (program == Program::kEngine) {
    folders.data = userFolder(UserFolderRole::kEngineData, environment, folders.home);
    folders.logs = userFolder(UserFolderRole::kEngineLogs, environment, folders.home);
  } else {
    folders.data = userFolder(UserFolderRole::kAppData, environment, folders.home);
    folders.logs = userFolder(UserFolderRole::kAppLogs, environment, folders.home);
    folders.preferences = userFolder(UserFolderRole::kAppPreferences, environment, folders.home);
  }
  folders.runtime = trustedRuntimeFolder(environment);
  return folders;
}

ProgramFolders resolveProgramFolders(Program program, const Environment& environment) {
  return resolveProgramFolders(program, environment, homeDirectory(environment));
}

std::string serviceSocketPath(const ProgramFolders& engine) {
  if (!engine.runtime.empty()) return joined(engine.runtime, "orvanel/orvanel.sock");
  return engine.data.below("runtime/orvanel.sock").path();
}

std::error_code makeUserFolder(const UserFolder& folder) {
  if (std::error_code error = makeMissingRoot(folder.root)) return error;
  return ensureOwnerOnlyDirectoryBelow(folder.root, folder.relative);
}

std::error_code openUserFolder(const UserFolder& folder, UniqueFd& opened) {
  // Clearing first closes any descriptor the caller passed in and leaves it invalid if making the
  // root fails.
  opened = UniqueFd();
  if (std::error_code error = makeMissingRoot(folder.root)) return error;
  return openOwnerOnlyDirectoryBelow(folder.root, folder.relative, opened);
}

}  // namespace orvanel
