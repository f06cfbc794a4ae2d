// Isolated browser profiles: the private root inside the home folder, safe profile names,
// owner-only profile folders bound through their descriptors, the bounded state files of a
// profile and the owner receipt that ties a started browser to its profile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/user_folders.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel::engine {

// The error of every profile and lifecycle step: a snake_case code and an English sentence,
// answered as the failure envelope with the same code and message. An empty code carries
// another layer's error (the JSON parser's, the writer's): the operation answers it under
// its own failure code with this message.
struct BrowserLifecycleError {
  std::string code;
  std::string message;
};

template <typename T>
using BrowserResult = Result<T, BrowserLifecycleError>;
using BrowserStatus = Result<void, BrowserLifecycleError>;

inline constexpr std::string_view kOwnerReceiptFile = ".orvanel-browser-owner.json";
inline constexpr std::string_view kLaunchLockFile = ".orvanel-launch.lock";
inline constexpr std::string_view kBrowserPidFile = ".orvanel-browser.pid";
inline constexpr std::string_view kDevToolsPortFile = "DevToolsActivePort";
inline constexpr std::size_t kBrowserStateMaxBytes = 4096;

// The root: ORVANEL_BROWSER_PROFILE_ROOT when set (used as given), else "browser-profiles"
// in the data folder of `folders`, the engine's (base/user_folders.h), named below the
// resolved home when it lies below the home folder. It must be absolute, without a zero
// byte, and after lexical standardisation strictly inside the home folder of `folders`
// (links resolved). browser_profile_root_unsafe otherwise.
BrowserResult<std::string> browserProfileRootPath(const Environment& environment,
                                                  const ProgramFolders& folders);

// 1 to 64 bytes of UTF-8, not "." or "..", every scalar a letter, mark or digit of any
// script (ICU categories L, M, N) or one of "-", "." and "_".
bool safeBrowserProfileName(std::string_view name);

// Walks the root from "/" without following links, creating missing folders with mode
// 0700, and returns the root's descriptor after making it owner-only.
BrowserResult<UniqueFd> openOrCreateBrowserRoot(const std::string& rootPath);
// Opens or creates the profile folder `name` inside the root; an existing one must already
// be owner-only (it is never repaired).
BrowserResult<UniqueFd> openOrCreateBrowserProfile(int rootFd, const std::string& name);
// The path still names the folder of the descriptor (same device and inode).
BrowserStatus verifyBrowserProfileBinding(const std::string& path, int profileFd);

// A state file of the profile, relative to its descriptor: nothing when absent; refused
// when it is a link, a FIFO, not the user's or above 4096 bytes.
BrowserResult<std::optional<std::string>> readBrowserState(std::string_view name, int profileFd);
// Creates the file exclusively with mode 0600, writes it whole and makes it durable.
BrowserStatus writeBrowserStateExclusive(std::string_view bytes, std::string_view name,
                                         int profileFd);
// Removes the file when present (a regular file of the user only) and flushes the folder.
BrowserStatus removeBrowserState(std::string_view name, int profileFd);

// The pid in a launch lock or pid file: trimmed, an optional sign and digits, 1 to 2^31-1.
std::optional<pid_t> parseBrowserStatePid(std::string_view text);

// The owner receipt of a started browser.
struct BrowserOwnerState {
  pid_t pid = 0;
  pid_t processGroup = 0;
  std::optional<std::int64_t> startSeconds;
  std::optional<std::int64_t> startMicroseconds;
  std::string executable;
  std::string profilePath;
  std::string endpoint;

  // The file bytes (schema version 2, compact, sorted keys, "/" written "\/"); refused
  // without a start time.
  BrowserResult<std::string> data() const;
  // Reads versions 1 and 2; the profile path must be `expectedProfile`. A text that is not
  // JSON fails with the parser's message and an empty code.
  static BrowserResult<BrowserOwnerState> decode(std::string_view bytes,
                                                 const std::string& expectedProfile);
};

}  // namespace orvanel::engine
