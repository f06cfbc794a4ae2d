// Browser launch and stop on isolated profiles.
#include "engine/browser/browser_launch.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "base/json_members.h"
#include "base/private_directory.h"
#include "base/spawned_process.h"
#include "base/utf8.h"
#include "engine/browser/browser_process_identity.h"
#include "engine/browser/browser_state.h"
#include "engine/browser/cdp_discovery.h"
#include "engine/browser/devtools_port_file.h"
#include "engine/browser/page_resolution.h"
#include "engine/core/executable_lookup.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Starts and stops Chromium on isolated profile folders, whose state files tell other engine
// processes who holds the profile. A start checks that the profile is idle, takes the launch lock,
// spawns the browser in its own process group, waits for its DevTools endpoint and commits an
// owner receipt; a failure during or after that wait first stops what was started. A stop takes
// the same lock and checks the receipt against the live processes before it signals them and
// removes the state files. State files are reached through the open profile descriptor while
// Chromium gets the path, so the two are checked against each other. Handles of launched browsers
// stay in the context's BrowserState, where they are reaped.
constexpr std::int64_t kDefaultTimeoutMs = 8000;
constexpr std::int64_t kMinimumTimeoutMs = 250;
constexpr std::int64_t kMaximumTimeoutMs = 15000;
// In seconds, unlike the millisecond limits above. The launch wait looks at its deadline only
// between probes, so a long bound here would let one silent listener run past it.
constexpr double kLaunchFetchSeconds = 0.25;
constexpr double kProfileFetchSeconds = 5.0;
constexpr milliseconds kLaunchPoll{25};
constexpr milliseconds kStopPoll{10};
constexpr std::size_t kStartURLMaxBytes = 4096;

BrowserLifecycleError lifecycle(std::string_view code, std::string_view message) {
  return BrowserLifecycleError{std::string(code), std::string(message)};
}

// An error without a code takes `otherCode`, the general start or stop code of the caller; its
// message is kept either way.
Json lifecycleFailure(const BrowserLifecycleError& error, std::string_view otherCode) {
  return failure(error.code.empty() ? otherCode : std::string_view(error.code), error.message);
}

// stat follows links, so a link to an executable passes here; chromiumExecutable refuses it later
// with a more exact error.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string resolvedPath(const std::string& path) {
  // With a null second argument realpath allocates the result, which is why it is copied and then
  // freed. A path that cannot be resolved gives "".
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out(real);
  ::free(real);
  return out;
}

// Sleeps for `step` while `stillWaiting` holds and `deadline` lies ahead; true when the
// condition cleared.
bool waitUntilGone(Clock::time_point deadline, milliseconds step,
                   const std::function<bool()>& anyLeft, const std::function<void()>& between) {
  while (Clock::now() < deadline) {
    // Runs before the look, so that a child it reaps has already left the process table when
    // `anyLeft` searches it.
    if (between) between();
    if (!anyLeft()) return true;
    std::this_thread::sleep_for(step);
  }
  // One last look, because a process may have ended during the final sleep. A deadline that has
  // already passed still gets this look, but without a call of `between`.
  return !anyLeft();
}

bool anyOwnedLeft(const platform::ProcessTable& table, const std::string& profilePath,
                  std::optional<pid_t> group) {
  // Either kind of process counts as left over: one tied to the profile, or a member of the given
  // group even when it is not tied to the profile. Without a group only the profile search
  // decides.
  if (!browserProfileProcesses(table, profilePath, std::nullopt).empty()) return true;
  return group && !browserProcessGroupMembers(table, *group).empty();
}

// Holds the profile's launch lock from its creation until the scope ends, unless kept.
class LaunchLockHold {
 public:
  explicit LaunchLockHold(int profileFd) : profileFd_(profileFd) {}
  LaunchLockHold(const LaunchLockHold&) = delete;
  LaunchLockHold& operator=(const LaunchLockHold&) = delete;
  ~LaunchLockHold() { release(); }
  // Leaves the lock file in place after a cleanup that failed. Its pid is this engine's, so
  // clearStaleLaunchLock reports the profile busy for as long as this engine lives.
  void keep() { held_ = false; }
  void release() {
    // Ignoring the result on purpose: the operation's own answer stands.
    if (held_) (void)removeBrowserState(kLaunchLockFile, profileFd_);
    // Makes a second release do nothing. Without it the destructor, running after an early
    // release, could remove a lock that another engine has taken in the meantime.
    held_ = false;
  }

 private:
  // Borrowed from the OpenedProfile, which must outlive this object; the callers declare the hold
  // after it, so the hold is destroyed first.
  int profileFd_;
  bool held_ = true;
};

// Reads the launch lock and clears a stale one; `clearOnlyWithoutProcesses` refuses to
// clear it while the profile's processes live.
BrowserStatus clearStaleLaunchLock(const platform::ProcessTable& table, int profileFd,
                                   const std::string& profilePath,
                                   bool clearOnlyWithoutProcesses) {
  BrowserResult<std::optional<std::string>> lock = readBrowserState(kLaunchLockFile, profileFd);
  if (!lock.ok()) return lock.error();
  if (!lock.value()) return {};
  const std::optional<pid_t> holder = parseBrowserStatePid(*lock.value());
  // A lock without a readable pid is left in place, since there is no holder whose death could be
  // checked.
  if (!holder) return lifecycle("browser_profile_unclean", "the profile launch lock is malformed");
  // Being alive is the whole test: a live process with the recorded pid counts as the holder, this
  // engine included.
  if (browserProcessIsAlive(table, *holder)) {
    return lifecycle("browser_profile_busy", "another live process owns the profile launch lock");
  }
  // A start passes true, because a browser may have outlived the engine that launched it. A stop
  // passes false: it has to get past a dead launcher's lock while the browser still runs, as
  // ending that browser is its task.
  if (clearOnlyWithoutProcesses &&
      !browserProfileProcesses(table, profilePath, std::nullopt).empty()) {
    return lifecycle("browser_profile_active", "a live process still owns the isolated browser profile");
  }
  return removeBrowserState(kLaunchLockFile, profileFd);
}

BrowserStatus takeLaunchLock(int profileFd) {
  // The content is the engine's pid and a newline, such as "4321\n", which clearStaleLaunchLock
  // reads back to tell a live holder from a dead one.
  return writeBrowserStateExclusive(std::to_string(::getpid()) + "\n", kLaunchLockFile, profileFd);
}

// Opens the root and the profile and checks that the path names the profile folder.
struct OpenedProfile {
  UniqueFd root;
  UniqueFd profile;
  std::string path;
};

BrowserResult<OpenedProfile> openProfile(const OperationContext& context, const std::string& name) {
  BrowserResult<std::string> rootPath =
      browserProfileRootPath(context.environment, context.folders);
  if (!rootPath.ok()) return rootPath.error();
  BrowserResult<UniqueFd> root = openOrCreateBrowserRoot(rootPath.value());
  if (!root.ok()) return root.error();
  // The profile is opened relative to the root's descriptor rather than by its full path, so it
  // lies in the very root that was just opened.
  BrowserResult<UniqueFd> profile = openOrCreateBrowserProfile(root.value().get(), name);
  if (!profile.ok()) return profile.error();
  OpenedProfile opened{std::move(root.value()), std::move(profile.value()),
                       rootPath.value() + "/" + name};
  // The path goes to Chromium and into the receipt, while locks and state files go through the
  // descriptor. If the two named different folders, the lock would guard one profile and the
  // browser would use another.
  if (BrowserStatus bound = verifyBrowserProfileBinding(opened.path, opened.profile.get());
      !bound.ok()) {
    return bound.error();
  }
  return opened;
}

std::int64_t requestedTimeoutMs(const Json& request) {
  // A timeout that is missing or not an integer, such as "5000" as text or 5000.5, leaves this
  // default in force.
  std::int64_t timeout = kDefaultTimeoutMs;
  if (const auto found = request.find("timeout_ms");
      found != request.end() && (found->is_number_integer() || found->is_number_unsigned())) {
    // This test comes first because an unsigned value also counts as an integer. It is capped
    // before the cast: a value above the signed 64-bit range could otherwise turn negative and end
    // up as 250 instead of 15000.
    if (found->is_number_unsigned()) {
      timeout = static_cast<std::int64_t>(
          std::min<std::uint64_t>(found->get<std::uint64_t>(), kMaximumTimeoutMs));
    } else {
      timeout = found->get<std::int64_t>();
    }
  }
  // For example, 100 becomes 250, 20000 becomes 15000 and a negative value becomes 250.
  return std::clamp(timeout, kMinimumTimeoutMs, kMaximumTimeoutMs);
}

bool displayAvailable(const Environment& environment) {
  // A non-empty variable is enough; no connection to the display is tried. The answer only decides
  // whether browserCommandLine adds a headless switch on its own.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::optional<std::string> value = lookup(environment, name);
    if (value && !value->empty()) return true;
  }
  return false;
}

// The state of a profile before a launch, steps that refuse a profile already in use.
BrowserStatus checkProfileIdle(const platform::ProcessTable& table, int profileFd,
                               const std::string& profilePath, bool& stalePidFile) {
  // Running processes are looked for first: they settle the question whatever the state files say,
  // and those files may be left over from a browser that has died.
  if (!browserProfileProcesses(table, profilePath, std::nullopt).empty()) {
    return lifecycle("browser_profile_active", "a live process already owns the isolated browser profile");
  }

  BrowserResult<std::optional<std::string>> receiptBytes = readBrowserState(kOwnerReceiptFile, profileFd);
  if (!receiptBytes.ok()) return receiptBytes.error();
  if (receiptBytes.value()) {
    BrowserResult<BrowserOwnerState> receipt =
        BrowserOwnerState::decode(*receiptBytes.value(), profilePath);
    if (!receipt.ok()) return receipt.error();
    // A receipt that matches no running process does not yet free the profile. Members left in the
    // recorded group still block the start, because nothing here shows whose they are.
    if (browserOwnerMatchesProcess(table, receipt.value())) {
      return lifecycle("browser_profile_active", "the isolated browser profile already has a live owner");
    }
    if (!browserProcessGroupMembers(table, receipt.value().processGroup).empty()) {
      return lifecycle("browser_profile_owner_unverified",
                       "unverified members remain in the recorded browser process group");
    }
    // The new receipt is committed through writeBrowserStateExclusive, so the dead owner's receipt
    // has to be out of the way before then.
    if (BrowserStatus removed = removeBrowserState(kOwnerReceiptFile, profileFd); !removed.ok()) {
      return removed;
    }
  }

  BrowserResult<std::optional<std::string>> pidBytes = readBrowserState(kBrowserPidFile, profileFd);
  if (!pidBytes.ok()) return pidBytes.error();
  if (pidBytes.value()) {
    const std::optional<pid_t> pid = parseBrowserStatePid(*pidBytes.value());
    if (!pid) {
      return lifecycle("browser_profile_unclean", "the profile's prior browser PID state is malformed");
    }
    // The file holds a bare pid, which may belong to an unrelated process by now. It counts as
    // this profile's browser only when it is alive and its arguments carry the profile argument.
    const std::optional<std::string> block = table.argumentBlock(*pid);
    if (browserProcessIsAlive(table, *pid) && block &&
        argumentBlockCarries(*block, browserProfileArgument(profilePath))) {
      return lifecycle("browser_profile_active", "the isolated browser profile already has a live process");
    }
    // Only noted here. The caller removes the file after the launch lock check has passed, so a
    // refusal there leaves it untouched.
    stalePidFile = true;
  }

  BrowserResult<std::optional<std::string>> endpoint = activeBrowserEndpoint(profileFd);
  // Unlike the launch wait, this check treats a malformed port file as a reason to refuse, since
  // no browser is expected to be writing it now.
  if (!endpoint.ok()) return endpoint.error();
  // A port nobody answers is stale; the browser rewrites the file when it starts.
  if (endpoint.value() && fetchCDPTargets(*endpoint.value(), kLaunchFetchSeconds).ok()) {
    return lifecycle("browser_profile_active", "the isolated browser profile already exposes live CDP");
  }
  return {};
}

std::size_t pageTargetCount(const Json& targets) {
  std::size_t pages = 0;
  for (const Json& target : targets) {
    // Entries without a text "type" are skipped, not treated as errors, and other kinds such as
    // workers do not count. A list with two pages and one service worker gives 2.
    if (jsonMemberOfType(target, "type", Json::value_t::string) &&
        target["type"].get<std::string>() == "page") {
      ++pages;
    }
  }
  return pages;
}

// The wait after the spawn, up to the bound owner; what it binds on success.
struct BoundLaunch {
  std::string endpoint;
  std::size_t pageTargets = 0;
};

BrowserResult<BoundLaunch> awaitLaunchEndpoint(const platform::ProcessTable& table, int profileFd,
                                               const std::string& profilePath,
                                               const std::string& executable, pid_t group,
                                               Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    // The group has members while its leader, the started browser, runs in it: one record
    // answers what a scan of the whole table would, and the scans run only once it is gone.
    const std::optional<platform::ProcessStat> leader = table.stat(group);
    // A zombie has exited and merely waits to be reaped, so it does not count as a running leader.
    const bool leaderRuns = leader && !leader->zombie && leader->processGroup == group;
    // The wait gives up early only when the leader, the rest of its group and the profile's
    // processes of this executable are all gone. A leader that exits while a helper still runs
    // keeps the wait going.
    if (!leaderRuns && browserProcessGroupMembers(table, group).empty() &&
        browserProfileProcesses(table, profilePath, executable).empty()) {
      return lifecycle("browser_profile_start_failed", "Chromium exited before exposing DevToolsActivePort");
    }
    // Checked in each round before the port file is read, so that a folder swapped under the path
    // ends the launch before an endpoint is accepted.
    if (BrowserStatus bound = verifyBrowserProfileBinding(profilePath, profileFd); !bound.ok()) {
      return bound.error();
    }
    BrowserResult<std::optional<std::string>> endpoint = activeBrowserEndpoint(profileFd);
    // A missing, unreadable or malformed port file is no failure here. The browser may not have
    // finished writing it, so the next round reads it again until the deadline.
    if (endpoint.ok() && endpoint.value()) {
      // A listener of another user fails here too, so it never becomes the endpoint.
      CDPResult<Json> targets = fetchCDPTargets(*endpoint.value(), kLaunchFetchSeconds);
      // A port in the file is not enough: the endpoint counts once it answers a target list. The
      // same answer supplies the page count, so no second request is needed.
      if (targets.ok()) return BoundLaunch{*endpoint.value(), pageTargetCount(targets.value())};
    }
    std::this_thread::sleep_for(kLaunchPoll);
  }
  return lifecycle("browser_profile_start_timeout",
                   "Chromium did not expose a verified loopback endpoint before the bounded timeout");
}

}  // namespace

std::span<const std::string_view> fixedBrowserExecutables() {
  // The order is the preference, since chromiumExecutable takes the first usable entry. Static
  // storage keeps the returned span valid after the call.
  static constexpr std::array<std::string_view, 3> kFixed = {
      "/opt/google/chrome/chrome", "/usr/lib/chromium/chromium", "/opt/microsoft/msedge/msedge"};
  return kFixed;
}

BrowserResult<std::string> chromiumExecutable(const std::optional<std::string>& requested,
                                              std::span<const std::string_view> fixed) {
  std::vector<std::string> candidates;
  // A requested path replaces the fixed list instead of heading it, so a wrong path ends in an
  // error and not in the start of a different browser.
  if (requested) {
    candidates.push_back(*requested);
  } else {
    for (std::string_view path : fixed) candidates.emplace_back(path);
  }
  const auto chosen = std::find_if(candidates.begin(), candidates.end(), [](const std::string& c) {
    // c_str() would end at an embedded NUL, so the file checks would look at a shorter path than
    // the text that is kept.
    return c.find('\0') == std::string::npos && isExecutableFile(c);
  });
  if (chosen == candidates.end()) {
    return lifecycle("browser_executable_unavailable",
                     "no supported local Chromium executable was found; pass --executable");
  }
  const std::string& candidate = *chosen;
  // These rules apply after the choice, so a candidate that breaks them ends the search with an
  // error and is not passed over for the next one.
  if (candidate.empty() || candidate[0] != '/' || isForbiddenLegacyExecutablePath(candidate)) {
    return lifecycle("browser_executable_unsafe",
                     "the Chromium executable path must be absolute and outside legacy tool roots");
  }
  const std::string standardised = lexicallyNormalPath(candidate);
  const std::string resolved = lexicallyNormalPath(resolvedPath(standardised));
  struct stat info {};
  // Resolving must change nothing, which rules out links in the folders as well as in the last
  // part. If /opt/a links to /opt/b, then /opt/a/chrome resolves to /opt/b/chrome and is refused.
  // lstat is used because stat would describe a link's target.
  if (resolved != standardised || isForbiddenLegacyExecutablePath(resolved) ||
      ::lstat(standardised.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(standardised.c_str(), X_OK) != 0) {
    return lifecycle("browser_executable_unsafe",
                     "the Chromium executable must be a non-symlink executable file");
  }
  return standardised;
}

std::vector<std::string> browserCommandLine(const std::string& profilePath,
                                            const std::string& startURL,
                                            const BrowserLaunchMode& mode) {
  // Port 0 lets the system choose a free port, so the engine learns it only from the
  // DevToolsActivePort file that Chromium writes into the profile. The loopback address keeps the
  // endpoint off the network.
  std::vector<std::string> arguments = {
      browserProfileArgument(profilePath), "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",         "--disable-quic",
      "--disable-background-networking",   "--disable-component-update",
      "--disable-sync"};
  // Chromium refuses to start as root while its sandbox is on.
  if (mode.runningAsRoot) arguments.push_back("--no-sandbox");
  // Covers a machine without a display when headless was not asked for. A requested headless run
  // takes the later branch instead, so the command line never carries both headless switches.
  if (!mode.displayAvailable && !mode.headlessRequested) arguments.push_back("--headless=new");
  arguments.push_back("--no-first-run");
  arguments.push_back("--no-default-browser-check");
  if (mode.headlessRequested) {
    arguments.push_back("--headless");
    arguments.push_back("--disable-gpu");
  }
  // The URL is a positional argument. It cannot be read as a switch, because
  // acceptableBrowserStartURL requires it to begin with a letter.
  arguments.push_back(startURL);
  return arguments;
}

bool acceptableBrowserStartURL(std::string_view url) {
  if (url.size() > kStartURLMaxBytes || !isValidUtf8(url)) return false;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses spaces, control bytes and DEL. Bytes from 0x80 up pass, since the whole text is
    // already known to be valid UTF-8.
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const std::size_t colon = url.find(':');
  // Without a colon there is no scheme, and a colon in first place means an empty one.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits, "+", "-" and "." may appear in a scheme but not begin it, so "1http:x" fails at its
    // first character.
    if (!letter && !(i > 0 && other)) return false;
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return scheme == "about" || scheme == "data" || scheme == "http" || scheme == "https";
}

void signalBrowserGroup(platform::ProcessTable& table, pid_t group, int signal) {
  // Group 1 would reach every process the engine may signal, and the engine's own group
  // holds the engine and whatever called it.
  if (group <= 1 || group == table.ownProcessGroup()) return;
  (void)table.signalGroup(group, signal);
}

void signalBrowserProfileProcesses(platform::ProcessTable& table, const std::string& profilePath,
                                   int signal) {
  const std::string argument = browserProfileArgument(profilePath);
  for (const pid_t pid : browserProfileProcesses(table, profilePath, std::nullopt)) {
    (void)table.signalChecked(pid, signal, [&] {
      // The arguments are read again at the moment of signalling, because a pid from the scan may
      // have ended and been reused. A process whose arguments cannot be read is not signalled.
      const std::optional<std::string> block = table.argumentBlock(pid);
      return block && argumentBlockCarries(*block, argument);
    });
  }
}

bool stopOwnedBrowserProcesses(platform::ProcessTable& table, const std::string& profilePath,
                               std::optional<pid_t> processGroup) {
  const auto anyLeft = [&] { return anyOwnedLeft(table, profilePath, processGroup); };
  // SIGTERM gives Chromium a chance to close the profile properly; SIGKILL follows only when
  // something is left after a second. The two waits together last about two seconds at most.
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (processGroup) signalBrowserGroup(table, *processGroup, signal);
    signalBrowserProfileProcesses(table, profilePath, signal);
    if (waitUntilGone(Clock::now() + milliseconds(1000), kStopPoll, anyLeft, nullptr)) return true;
  }
  return false;
}

bool stopFailedBrowserLaunch(platform::ProcessTable& table, pid_t processGroup,
                             const std::string& profilePath, const std::function<void()>& reap) {
  const auto anyLeft = [&] { return anyOwnedLeft(table, profilePath, processGroup); };
  bool gone = false;
  // The waits add up to 1250 ms, which a failed launch can take on top of its own timeout.
  for (const auto& [signal, wait] :
       {std::pair{SIGTERM, milliseconds(500)}, std::pair{SIGKILL, milliseconds(750)}}) {
    signalBrowserGroup(table, processGroup, signal);
    signalBrowserProfileProcesses(table, profilePath, signal);
    // The started browser is a child of this engine and stays in the process table after its exit
    // until it is reaped, so `reap` runs before each look.
    gone = waitUntilGone(Clock::now() + wait, kStopPoll, anyLeft, reap);
    if (gone) break;
  }
  if (reap) reap();
  // Looks once more after the final reap, so a process that appeared since the wait turns success
  // into failure. When both waits ran out, the answer stays false even if this look would find
  // nothing.
  return gone && !anyLeft();
}

std::optional<pid_t> chooseBrowserOwner(const platform::ProcessTable& table, pid_t started,
                                        pid_t processGroup, const std::string& executable,
                                        const std::string& profilePath) {
  std::vector<pid_t> owners;
  // A candidate must run this executable on this profile and belong to the launch's group. If 900
  // was started and 900 and 905 qualify, the owner is 900; if only 905 and 912 qualify, it is 905.
  for (const pid_t pid : browserProfileProcesses(table, profilePath, executable)) {
    const std::optional<platform::ProcessStat> stat = table.stat(pid);
    if (stat && stat->processGroup == processGroup) owners.push_back(pid);
  }
  if (owners.empty()) return std::nullopt;
  // After pid wrap-around a renderer may have a lower pid than the browser it serves.
  if (std::find(owners.begin(), owners.end(), started) != owners.end()) return started;
  return *std::min_element(owners.begin(), owners.end());
}

BrowserResult<std::optional<std::string>> activeBrowserEndpoint(int profileFd) {
  BrowserResult<std::optional<std::string>> bytes = readBrowserState(kDevToolsPortFile, profileFd);
  if (!bytes.ok()) return bytes.error();
  // A missing file or one that is not UTF-8 means "no endpoint" and not an error. Readable text of
  // the wrong shape is an error, which a caller may treat differently: checkProfileIdle refuses,
  // the launch wait tries again.
  if (!bytes.value() || !isValidUtf8(*bytes.value())) return std::optional<std::string>();
  const std::vector<std::string_view> lines = devToolsPortFileLines(*bytes.value());
  const std::optional<std::uint16_t> port =
      lines.empty() ? std::nullopt : devToolsPortFromText(lines[0]);
  if (!port || lines.size() < 2 || !lines[1].starts_with("/devtools/browser/")) {
    return lifecycle("browser_profile_unclean", "DevToolsActivePort is malformed");
  }
  return std::optional<std::string>("http://127.0.0.1:" + std::to_string(*port));
}

Json startBrowserProfile(OperationContext& context, platform::ProcessTable& table,
                         const Json& request) {
  const std::optional<std::string> name = jsonString(request, "profile_name");
  // The name becomes a folder name below the profile root, so it is checked before openProfile
  // builds a path from it.
  if (!name || !safeBrowserProfileName(*name)) {
    return failure("invalid_browser_profile_name",
                   "browser profile name must contain only letters, numbers, dot, dash, or underscore");
  }
  const std::string startURL = jsonString(request, "start_url").value_or("about:blank");
  if (!acceptableBrowserStartURL(startURL)) {
    return failure("invalid_browser_start_url", "browser start URL is invalid or exceeds 4096 bytes");
  }
  if (browserURLRequiresEstablishedIdentity(startURL)) {
    return failure("established_browser_identity_required",
                   "Google requires an established user browser identity; use browser-background "
                   "on the exact running browser instead of an isolated CDP profile");
  }
  const std::int64_t timeoutMs = requestedTimeoutMs(request);
  const BrowserLaunchMode mode{.headlessRequested = jsonIsTrue(request, "headless"),
                               .displayAvailable = displayAvailable(context.environment),
                               .runningAsRoot = ::geteuid() == 0};
  constexpr std::string_view kOther = "browser_profile_start_failed";

  // Settled before the profile is opened, so that a missing or refused browser fails without
  // creating a folder for it.
  BrowserResult<std::string> executable =
      chromiumExecutable(jsonString(request, "executable_path"), fixedBrowserExecutables());
  if (!executable.ok()) return lifecycleFailure(executable.error(), kOther);
  BrowserResult<OpenedProfile> opened = openProfile(context, *name);
  if (!opened.ok()) return lifecycleFailure(opened.error(), kOther);
  const int profileFd = opened.value().profile.get();
  const std::string& profilePath = opened.value().path;

  bool stalePidFile = false;
  if (BrowserStatus idle = checkProfileIdle(table, profileFd, profilePath, stalePidFile); !idle.ok()) {
    return lifecycleFailure(idle.error(), kOther);
  }
  if (BrowserStatus lock = clearStaleLaunchLock(table, profileFd, profilePath, true); !lock.ok()) {
    return lifecycleFailure(lock.error(), kOther);
  }
  if (stalePidFile) {
    if (BrowserStatus removed = removeBrowserState(kBrowserPidFile, profileFd); !removed.ok()) {
      return lifecycleFailure(removed.error(), kOther);
    }
  }
  // Two engines can pass the idle checks at the same time; the exclusive write of the lock file
  // decides which of them goes on.
  if (BrowserStatus taken = takeLaunchLock(profileFd); !taken.ok()) {
    return lifecycleFailure(taken.error(), kOther);
  }
  // Built only once the lock is taken. Built earlier, it would remove another engine's lock when
  // taking it failed.
  LaunchLockHold lock(profileFd);
  if (BrowserStatus bound = verifyBrowserProfileBinding(profilePath, profileFd); !bound.ok()) {
    return lifecycleFailure(bound.error(), kOther);
  }

  SpawnSpec spec;
  spec.program = executable.value();
  spec.arguments = browserCommandLine(profilePath, startURL, mode);
  spec.environment = context.environment;
  // With a group of its own, the browser and its helpers can be signalled together. In the
  // engine's group signalBrowserGroup would refuse to act, as it never signals that one.
  spec.ownProcessGroup = true;
  Result<SpawnedProcess> spawned = SpawnedProcess::spawn(spec);
  if (!spawned.ok()) {
    return failure(kOther, "Chromium could not start in an isolated process group");
  }
  BrowserState& state = context.browserState;
  // Stored before the later steps can fail, so the handle outlives this call and the browser can
  // still be reaped. `browser` refers to the stored entry, so launchedBrowsers must not be reaped
  // or added to until this function returns.
  state.launchedBrowsers.push_back(std::move(spawned.value()));
  SpawnedProcess& browser = state.launchedBrowsers.back();
  const pid_t pid = browser.pid();
  // Both the timeout and "elapsed_ms" count from here, after the spawn; the time spent on the
  // checks before it is not included.
  const auto t0 = Clock::now();
  // A child that leads its own group has a group id equal to its pid. If it does not, only the
  // child is killed, because its group may hold processes that this launch did not start.
  if (::getpgid(pid) != pid) {
    browser.signal(SIGKILL);
    return failure(kOther, "Chromium could not start in an isolated process group");
  }
  const pid_t group = pid;

  // From here on the launch exists: every failure first stops what it started.
  const auto failLaunch = [&](const BrowserLifecycleError& error) -> Json {
    SpawnedProcess* started = &browser;
    const bool clean = stopFailedBrowserLaunch(table, group, profilePath, [started] {
      (void)started->tryReap();
    });
    // When something survived, the state files stay along with the lock, and the cleanup failure
    // replaces the original error in the answer.
    if (!clean) {
      lock.keep();
      return failure("browser_profile_cleanup_failed",
                     "failed Chromium launch left a process bound to the isolated profile");
    }
    for (std::string_view file : {kBrowserPidFile, kOwnerReceiptFile, kDevToolsPortFile}) {
      (void)removeBrowserState(file, profileFd);
    }
    return lifecycleFailure(error, kOther);
  };

  BrowserResult<BoundLaunch> bound = awaitLaunchEndpoint(
      table, profileFd, profilePath, executable.value(), group, t0 + milliseconds(timeoutMs));
  if (!bound.ok()) return failLaunch(bound.error());
  // The last check inside the wait came before the endpoint was probed, and the path may have
  // changed during that probe.
  if (BrowserStatus still = verifyBrowserProfileBinding(profilePath, profileFd); !still.ok()) {
    return failLaunch(still.error());
  }
  // The endpoint answered, but the receipt needs a process to name: a stop later checks and
  // signals the one chosen here.
  const std::optional<pid_t> owner =
      chooseBrowserOwner(table, pid, group, executable.value(), profilePath);
  if (!owner || !browserProcessIsAlive(table, *owner)) {
    return failLaunch(lifecycle("browser_profile_owner_unverified",
                                "the verified endpoint could not be bound to a long-lived profile owner"));
  }
  // A pid can be reused, so the receipt also records the start time, which tells this process from
  // a later one with the same number.
  const std::optional<BrowserProcessIdentity> identity = browserProcessIdentity(table, *owner);
  if (!identity) {
    return failLaunch(lifecycle("browser_profile_owner_unverified",
                                "the browser process identity is unavailable"));
  }
  BrowserOwnerState receipt;
  receipt.pid = *owner;
  receipt.processGroup = group;
  receipt.startSeconds = identity->startSeconds;
  receipt.startMicroseconds = identity->startMicroseconds;
  receipt.executable = executable.value();
  receipt.profilePath = profilePath;
  receipt.endpoint = bound.value().endpoint;
  // The chosen process could have ended, and its pid been reused, before its start time was read.
  // Comparing the finished receipt with the live process catches that before anything is written.
  if (!browserOwnerMatchesProcess(table, receipt)) {
    return failLaunch(lifecycle("browser_profile_owner_unverified",
                                "the browser process identity changed before its owner receipt was committed"));
  }
  BrowserResult<std::string> bytes = receipt.data();
  if (!bytes.ok()) return failLaunch(bytes.error());
  if (BrowserStatus written = writeBrowserStateExclusive(bytes.value(), kOwnerReceiptFile, profileFd);
      !written.ok()) {
    return failLaunch(written.error());
  }
  // Comes after the receipt is written: until then the lock marks the profile as taken, and from
  // then on the receipt does. Released earlier, there would be a moment with neither.
  lock.release();

  const double elapsedMs =
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // "retry_safe" is false because the browser now runs: a repeated start of the same profile finds
  // it and answers browser_profile_active.
  return ok(Json{{"operation", "web_profile_start"},
                 {"status", "active"},
                 {"pid", *owner},
                 {"profile_name", *name},
                 {"profile_path", profilePath},
                 {"cdp_url", bound.value().endpoint},
                 {"page_targets", bound.value().pageTargets},
                 {"loopback", true},
                 {"ephemeral_port", true},
                 {"isolated_profile", true},
                 {"headless", mode.headless()},
                 {"executable", executable.value()},
                 {"elapsed_ms", elapsedMs},
                 {"commit_dispatched", true},
                 {"retry_safe", false}});
}

Json stopBrowserProfile(OperationContext& context, platform::ProcessTable& table,
                        const Json& request) {
  const std::optional<std::string> name = jsonString(request, "profile_name");
  if (!name || !safeBrowserProfileName(*name)) {
    return failure("invalid_browser_profile_name", "a safe profile name is required");
  }
  constexpr std::string_view kOther = "browser_profile_stop_failed";
  BrowserResult<OpenedProfile> opened = openProfile(context, *name);
  if (!opened.ok()) return lifecycleFailure(opened.error(), kOther);
  const int profileFd = opened.value().profile.get();
  const std::string& profilePath = opened.value().path;

  // The lock keeps a stop from running alongside a start or another stop of the same profile, so a
  // stale one is cleared here and a fresh one taken below.
  if (BrowserStatus lock = clearStaleLaunchLock(table, profileFd, profilePath, false); !lock.ok()) {
    return lifecycleFailure(lock.error(), kOther);
  }
  if (BrowserStatus taken = takeLaunchLock(profileFd); !taken.ok()) {
    return lifecycleFailure(taken.error(), kOther);
  }
  LaunchLockHold lock(profileFd);

  BrowserResult<std::optional<std::string>> receiptBytes = readBrowserState(kOwnerReceiptFile, profileFd);
  if (!receiptBytes.ok()) return lifecycleFailure(receiptBytes.error(), kOther);
  // Without a receipt nothing proves whose the running processes are, so they are reported and not
  // signalled. With none running, the stop clears the port file and succeeds as "inactive", so
  // stopping twice is no error.
  if (!receiptBytes.value()) {
    if (!browserProfileProcesses(table, profilePath, std::nullopt).empty()) {
      return failure("browser_profile_owner_unverified", "live profile processes lack an owner receipt");
    }
    if (BrowserStatus removed = removeBrowserState(kDevToolsPortFile, profileFd); !removed.ok()) {
      return lifecycleFailure(removed.error(), kOther);
    }
    return ok(Json{{"operation", "web_profile_stop"},
                   {"status", "inactive"},
                   {"already_stopped", true},
                   {"profile_name", *name},
                   {"commit_dispatched", false}});
  }
  BrowserResult<BrowserOwnerState> decoded = BrowserOwnerState::decode(*receiptBytes.value(), profilePath);
  if (!decoded.ok()) return lifecycleFailure(decoded.error(), kOther);
  const BrowserOwnerState& receipt = decoded.value();

  // Set only when the live owner matches its receipt. If the owner is dead and its group empty, it
  // stays unset: the group number may be reused, so only processes tied to the profile are then
  // stopped.
  std::optional<pid_t> group;
  if (browserProcessIsAlive(table, receipt.pid)) {
    const std::optional<platform::ProcessStat> stat = table.stat(receipt.pid);
    // A reused pid fails the receipt check, and an owner that has moved to another group fails the
    // comparison below. Either way nothing is signalled.
    if (!browserOwnerMatchesProcess(table, receipt) || !stat ||
        stat->processGroup != receipt.processGroup) {
      return failure("browser_profile_owner_unverified", "the recorded owner no longer matches its receipt");
    }
    group = receipt.processGroup;
  } else if (!browserProcessGroupMembers(table, receipt.processGroup).empty()) {
    return failure("browser_profile_owner_unverified",
                   "the recorded owner exited while unverified members remain in its process group");
  }

  if (!stopOwnedBrowserProcesses(table, profilePath, group)) {
    return failure(kOther, "owned browser processes did not stop before the deadline");
  }
  BrowserState& state = context.browserState;
  // The search by profile and group can come up empty while the owner's pid is still alive, so the
  // owner is checked by itself before its receipt is dropped.
  if (browserProcessIsAlive(table, receipt.pid)) {
    // Only the very process the receipt describes: a pid taken over since is skipped.
    (void)table.signalChecked(receipt.pid, SIGKILL,
                              [&] { return browserOwnerMatchesProcess(table, receipt); });
    const auto deadline = Clock::now() + milliseconds(1000);
    while (Clock::now() < deadline && browserProcessIsAlive(table, receipt.pid)) {
      // If this engine launched the owner, only reaping removes it from the process table. An
      // owner launched by another engine is simply waited for.
      state.reapLaunchedBrowsers();
      std::this_thread::sleep_for(kStopPoll);
    }
    state.reapLaunchedBrowsers();
    // A live pid that no longer matches the receipt belongs to another process, so the owner
    // counts as stopped.
    if (browserProcessIsAlive(table, receipt.pid) && browserOwnerMatchesProcess(table, receipt)) {
      return failure(kOther, "the verified browser owner is still running");
    }
  }
  // The receipt goes first. If a later removal fails, the next stop finds no receipt, clears the
  // port file and answers "inactive"; a leftover pid file is dealt with by the next start.
  for (std::string_view file : {kOwnerReceiptFile, kBrowserPidFile, kDevToolsPortFile}) {
    if (BrowserStatus removed = removeBrowserState(file, profileFd); !removed.ok()) {
      return lifecycleFailure(removed.error(), kOther);
    }
  }
  return ok(Json{{"operation", "web_profile_stop"},
                 {"status", "stopped"},
                 {"profile_name", *name},
                 {"profile_path", profilePath},
                 {"pid", receipt.pid},
                 {"commit_dispatched", true},
                 {"retry_safe", true}});
}

Json webProfileStart(OperationContext& context, const Json& request) {
  // Clears browsers that ended since the last call, so the idle checks do not meet their zombies.
  // The second reap collects one that ended during this start; both stay outside the call, which
  // holds a reference into launchedBrowsers.
  context.browserState.reapLaunchedBrowsers();
  Json result = startBrowserProfile(context, platform::systemProcessTable(), request);
  context.browserState.reapLaunchedBrowsers();
  return result;
}

Json webProfileStop(OperationContext& context, const Json& request) {
  BrowserState& state = context.browserState;
  state.reapLaunchedBrowsers();
  Json result = stopBrowserProfile(context, platform::systemProcessTable(), request);
  // A stopped owner that this process launched can still be ending when the stop no longer
  // sees it: it is reaped before the answer, within a bound, so that no zombie is left.
  const Json* pid = result.value("status", "") == "stopped" ? jsonMember(result, "pid") : nullptr;
  // True while the stopped pid still has a handle in this engine. For a browser that another
  // engine launched it is false at once, so the loop below does not wait. `pid` points into
  // `result`, which must stay unchanged until then.
  const auto launchedOwner = [&] {
    return pid && pid->is_number_integer() &&
           std::any_of(state.launchedBrowsers.begin(), state.launchedBrowsers.end(),
                       [&](const SpawnedProcess& browser) { return browser.pid() == pid->get<pid_t>(); });
  };
  const auto deadline = Clock::now() + milliseconds(1000);
  state.reapLaunchedBrowsers();
  while (launchedOwner() && Clock::now() < deadline) {
    std::this_thread::sleep_for(kStopPoll);
    state.reapLaunchedBrowsers();
  }
  return result;
}

Json webProfile(OperationContext& context, const Json& request) {
  // The answer rests on a live request, not on the profile's state files. An endpoint that cannot
  // be determined and one that does not answer both give "profile_inactive", told apart only by
  // their message.
  CDPResult<std::string> endpoint = endpointForRequest(context, request);
  if (!endpoint.ok()) return failure("profile_inactive", endpoint.error().text());
  CDPResult<Json> targets = fetchCDPTargets(endpoint.value(), kProfileFetchSeconds);
  if (!targets.ok()) return failure("profile_inactive", targets.error().text());
  return ok(Json{{"operation", "web_profile"},
                 {"active", true},
                 {"cdp_url", endpoint.value()},
                 {"page_targets", pageTargetCount(targets.value())}});
}

}  // namespace orvanel::engine
