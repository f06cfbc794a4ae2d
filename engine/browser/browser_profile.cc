// Profile root, names, folders, state files and the owner receipt.
#include "engine/browser/browser_profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/user_folders.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/unicode_text.h"
#include "base/decimal_integer.h"
#include "engine/browser/loopback_url.h"
#include "engine/browser/page_resolution.h"

namespace orvanel::engine {
namespace {

constexpr std::string_view kSchemaV1 = "orvanel.browser-owner.v1";
constexpr std::string_view kSchemaV2 = "orvanel.browser-owner.v2";

BrowserLifecycleError lifecycleError(std::string_view code, std::string_view message) {
  return BrowserLifecycleError{std::string(code), std::string(message)};
}

BrowserLifecycleError rootUnsafe(std::string_view message) {
  return lifecycleError("browser_profile_root_unsafe", message);
}
BrowserLifecycleError profileUnsafe(std::string_view message) {
  return lifecycleError("browser_profile_unsafe", message);
}
BrowserLifecycleError profileUnclean(std::string_view message) {
  return lifecycleError("browser_profile_unclean", message);
}

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool syncFolder(int fd) { return ::fsync(fd) == 0; }

int openFolderAt(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string stateName(std::string_view name) { return std::string(name); }

}  // namespace

BrowserResult<std::string> browserProfileRootPath(const Environment& environment,
                                                  const ProgramFolders& folders) {
  const std::string home = lexicallyNormalPath(resolvedFolder(folders.home));
  std::string raw;
  if (std::optional<std::string> set = lookup(environment, "ORVANEL_BROWSER_PROFILE_ROOT")) {
    raw = *set;
  } else {
    // A data folder below the home folder is named below the resolved home, as the check
    // below sees the home folder.
    const UserFolder& data = folders.data;
    const UserFolder below =
        data.root == lexicallyNormalPath(folders.home) ? UserFolder{home, data.relative} : data;
    raw = below.below("browser-profiles").path();
  }
  if (raw.empty() || raw[0] != '/' || raw.find('\0') != std::string::npos) {
    return rootUnsafe("the Orvanel browser profile root must be absolute");
  }
  const std::string root = lexicallyNormalPath(raw);
  const std::string prefix = home == "/" ? "/" : home + "/";
  if (!root.starts_with(prefix) || root.size() <= prefix.size()) {
    return rootUnsafe("the Orvanel browser profile root must remain inside the current user's home");
  }
  return root;
}

bool safeBrowserProfileName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const std::int32_t length = static_cast<std::int32_t>(name.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '.' || c == '_') continue;
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
  }
  return true;
}

BrowserResult<UniqueFd> openOrCreateBrowserRoot(const std::string& rootPath) {
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return rootUnsafe("the filesystem root could not be bound");
  for (const std::string& part : pathComponents(rootPath)) {
    int next = openFolderAt(current.get(), part);
    if (next < 0 && errno != ENOENT) {
      return rootUnsafe("the Orvanel browser profile root contains an unsafe path component");
    }
    if (next < 0) {
      if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
        return rootUnsafe("the Orvanel browser profile root could not be created");
      }
      if (!syncFolder(current.get())) {
        return rootUnsafe("the Orvanel browser profile root parent could not be synchronized");
      }
      next = openFolderAt(current.get(), part);
      if (next < 0) {
        return rootUnsafe("the Orvanel browser profile root contains an unsafe path component");
      }
    }
    current.reset(next);
  }
  struct stat info {};
  if (::fstat(current.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || ::fchmod(current.get(), 0700) != 0) {
    return rootUnsafe("the Orvanel browser profile root must be an owner-owned private directory");
  }
  return current;
}

BrowserResult<UniqueFd> openOrCreateBrowserProfile(int rootFd, const std::string& name) {
  struct stat entry {};
  if (::fstatat(rootFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid() || (entry.st_mode & 077) != 0) {
      return profileUnsafe("the isolated browser profile is not owner-only or is a link");
    }
  } else if (errno == ENOENT) {
    if (::mkdirat(rootFd, name.c_str(), 0700) != 0 || !syncFolder(rootFd)) {
      return profileUnsafe("the isolated browser profile could not be created");
    }
  } else {
    return profileUnsafe("the isolated browser profile could not be created");
  }
  UniqueFd profile(openFolderAt(rootFd, name));
  if (!profile.valid()) return profileUnsafe("the isolated browser profile could not be bound");
  struct stat info {};
  if (::fstat(profile.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid() || ::fchmod(profile.get(), 0700) != 0) {
    return profileUnsafe("the isolated browser profile is not private and owner-owned");
  }
  return profile;
}

BrowserStatus verifyBrowserProfileBinding(const std::string& path, int profileFd) {
  struct stat byPath {};
  struct stat byFd {};
  if (::lstat(path.c_str(), &byPath) != 0 || ::fstat(profileFd, &byFd) != 0 ||
      !S_ISDIR(byPath.st_mode) || byPath.st_dev != byFd.st_dev || byPath.st_ino != byFd.st_ino) {
    return lifecycleError("browser_profile_changed",
                          "the isolated browser profile path changed during launch");
  }
  return {};
}

BrowserResult<std::optional<std::string>> readBrowserState(std::string_view name, int profileFd) {
  // Non-blocking, so that a FIFO put in a state file's place is refused, never waited on.
  UniqueFd fd(::openat(profileFd, stateName(name).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return profileUnclean("browser profile state could not be read safely");
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size > static_cast<off_t>(kBrowserStateMaxBytes)) {
    return profileUnclean("browser profile state is not a bounded owner-owned file");
  }
  std::string out;
  char buffer[1024];
  for (;;) {
    const std::size_t room = std::min<std::size_t>(sizeof buffer, kBrowserStateMaxBytes + 1 - out.size());
    const ssize_t n = ::read(fd.get(), buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return profileUnclean("browser profile state could not be read");
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kBrowserStateMaxBytes) {
      return profileUnclean("browser profile state exceeds its byte limit");
    }
  }
  return std::optional<std::string>(std::move(out));
}

BrowserStatus writeBrowserStateExclusive(std::string_view bytes, std::string_view name,
                                         int profileFd) {
  UniqueFd fd(::openat(profileFd, stateName(name).c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == EEXIST) {
      return lifecycleError("browser_profile_busy",
                            "browser profile launch state could not be acquired exclusively");
    }
    return profileUnclean("browser profile launch state could not be acquired exclusively");
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return profileUnclean("browser profile launch state was not durable");
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || !syncFolder(profileFd)) {
    return profileUnclean("browser profile launch state was not durable");
  }
  return {};
}

BrowserStatus removeBrowserState(std::string_view name, int profileFd) {
  const std::string file = stateName(name);
  struct stat info {};
  if (::fstatat(profileFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return profileUnclean("browser profile state could not be removed safely");
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      ::unlinkat(profileFd, file.c_str(), 0) != 0 || !syncFolder(profileFd)) {
    return profileUnclean("browser profile state could not be removed safely");
  }
  return {};
}

std::optional<pid_t> parseBrowserStatePid(std::string_view text) {
  const std::optional<std::int64_t> value = parseDecimalInteger(trimmedWhiteSpace(text));
  if (!value || *value < 1 || *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(*value);
}

BrowserResult<std::string> BrowserOwnerState::data() const {
  if (!startSeconds || !startMicroseconds) {
    return lifecycleError("browser_profile_owner_unverified",
                          "the browser process identity is unavailable");
  }
  const Json receipt = {{"schema", kSchemaV2},
                        {"pid", pid},
                        {"process_group", processGroup},
                        {"executable", executable},
                        {"start_seconds", *startSeconds},
                        {"start_microseconds", *startMicroseconds},
                        {"profile_path", profilePath},
                        {"endpoint", endpoint}};
  Result<std::string> text = writeJson(receipt);
  if (!text.ok()) return lifecycleError("", text.error());
  return text.value();
}

BrowserResult<BrowserOwnerState> BrowserOwnerState::decode(std::string_view bytes,
                                                           const std::string& expectedProfile) {
  Result<Json> parsed = parseJsonDocument(bytes);
  if (!parsed.ok()) return lifecycleError("", parsed.error());
  const Json& object = parsed.value();
  const BrowserLifecycleError malformed = profileUnclean("the profile owner receipt is malformed");
  if (!object.is_object()) return malformed;

  const auto text = [&](const char* key) -> const std::string* {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
  };
  // A 32-bit id of at least 1; larger integers are refused, never cut down.
  const auto id = [&](const char* key) -> std::optional<pid_t> {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
      const std::uint64_t v = found->get<std::uint64_t>();
      if (v < 1 || v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
      }
      return static_cast<pid_t>(v);
    }
    if (found->is_number_integer()) {
      const std::int64_t v = found->get<std::int64_t>();
      if (v < 1 || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      return static_cast<pid_t>(v);
    }
    return std::nullopt;
  };
  const auto whole = [&](const char* key) -> std::optional<std::int64_t> {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
      const std::uint64_t v = found->get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(v);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
  };

  const std::string* schema = text("schema");
  if (!schema || (*schema != kSchemaV1 && *schema != kSchemaV2)) return malformed;
  const std::optional<pid_t> pid = id("pid");
  const std::optional<pid_t> group = id("process_group");
  if (!pid || !group) return malformed;
  const std::string* executable = text("executable");
  if (!executable || !executable->starts_with("/")) return malformed;
  const std::string* profile = text("profile_path");
  if (!profile || *profile != expectedProfile) return malformed;
  const std::string* endpoint = text("endpoint");
  if (!endpoint || !loopbackBaseURL(*endpoint).ok()) return malformed;

  BrowserOwnerState state;
  state.pid = *pid;
  state.processGroup = *group;
  state.executable = *executable;
  state.profilePath = *profile;
  state.endpoint = *endpoint;
  state.startSeconds = whole("start_seconds");
  state.startMicroseconds = whole("start_microseconds");
  if (*schema == kSchemaV2 && (!state.startSeconds || !state.startMicroseconds)) {
    return profileUnclean("the profile owner receipt lacks process identity");
  }
  return state;
}

}  // namespace orvanel::engine
