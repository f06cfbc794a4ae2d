// Starting and stopping browsers on isolated profiles: the executable choice, the command
// line, the bounded launch wait that binds the endpoint to one verified owner, and the
// stop loops that signal only processes that provably belong to a profile or its launch.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/browser/browser_profile.h"
#include "engine/core/operation_context.h"
#include "platform/processes/process_table.h"

namespace orvanel::engine {

// The real programs of the browser packages, in order of preference.
std::span<const std::string_view> fixedBrowserExecutables();

// The requested path alone, or else the first of `fixed` that is an executable file. The
// choice is final: it must then be absolute, outside legacy tool roots, reached through no
// link, a regular file and executable, or the start is refused (browser_executable_unsafe).
// browser_executable_unavailable when no candidate is an executable file.
BrowserResult<std::string> chromiumExecutable(const std::optional<std::string>& requested,
                                              std::span<const std::string_view> fixed);

// What a launch runs in: whether the caller asked for headless, whether a display is there
// and whether the engine runs as root.
struct BrowserLaunchMode {
  bool headlessRequested = false;
  bool displayAvailable = false;
  bool runningAsRoot = false;
  // The mode the browser actually runs in.
  bool headless() const { return headlessRequested || !displayAvailable; }
};

// The arguments after the program itself.
std::vector<std::string> browserCommandLine(const std::string& profilePath,
                                            const std::string& startURL,
                                            const BrowserLaunchMode& mode);

// A start URL the engine opens: at most 4096 bytes, a scheme of about, data, http or https
// (any case), no blanks or control characters.
bool acceptableBrowserStartURL(std::string_view url);

// Sends `signal` to the group only when it is above 1 and not the caller's own group.
void signalBrowserGroup(platform::ProcessTable& table, pid_t group, int signal);
// Sends `signal` to each process that carries the profile argument, each checked again
// after it is held so that a reused pid is never signalled.
void signalBrowserProfileProcesses(platform::ProcessTable& table, const std::string& profilePath,
                                   int signal);

// SIGTERM to the group and the profile's processes, up to 1 s for them to go, then SIGKILL
// and 1 s more. True when nothing of them is left.
bool stopOwnedBrowserProcesses(platform::ProcessTable& table, const std::string& profilePath,
                               std::optional<pid_t> processGroup);

// The same for a launch that failed: `reap` collects the started process without
// blocking. 500 ms after SIGTERM, then 750 ms after SIGKILL. True when nothing is left.
bool stopFailedBrowserLaunch(platform::ProcessTable& table, pid_t processGroup,
                             const std::string& profilePath, const std::function<void()>& reap);

// The owner of a launch: the started process itself when it runs the executable, carries
// the profile argument and is in the launch's group; else the lowest such pid.
std::optional<pid_t> chooseBrowserOwner(const platform::ProcessTable& table, pid_t started,
                                        pid_t processGroup, const std::string& executable,
                                        const std::string& profilePath);

// The endpoint of the profile's DevToolsActivePort: nothing when absent or not UTF-8;
// browser_profile_unclean "DevToolsActivePort is malformed" unless its first line is a port
// and a second begins with "/devtools/browser/".
BrowserResult<std::optional<std::string>> activeBrowserEndpoint(int profileFd);

// The operations "web_profile_start", "web_profile_stop" and "web_profile".
Json webProfileStart(OperationContext& context, const Json& request);
Json webProfileStop(OperationContext& context, const Json& request);
Json webProfile(OperationContext& context, const Json& request);

// The same two over an explicit process table.
Json startBrowserProfile(OperationContext& context, platform::ProcessTable& table,
                         const Json& request);
Json stopBrowserProfile(OperationContext& context, platform::ProcessTable& table,
                        const Json& request);

}  // namespace orvanel::engine
