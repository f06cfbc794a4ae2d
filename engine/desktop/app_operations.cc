// "app_list", "app_launch", "app_activate", "app_quit" and "open_resource": the running
// applications and the workspace, each change checked by reading the running list or the
// frontmost application back.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/ascii_case.h"
#include "base/json_members.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/application_matching.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/standard_path.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr Duration kLaunchWait = std::chrono::milliseconds(5000);
constexpr Duration kLaunchPoll = std::chrono::milliseconds(50);
constexpr Duration kActivationWait = std::chrono::milliseconds(2000);
constexpr Duration kActivationPoll = std::chrono::milliseconds(20);
constexpr Duration kQuitWait = std::chrono::milliseconds(5000);
constexpr Duration kQuitPoll = std::chrono::milliseconds(50);

Json plannedAppReply(std::string_view operation) {
  return ok(Json{{"operation", std::string(operation)}, {"status", "planned"}, {"dry_run", true}});
}

bool somethingExistsAt(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The name a launched bundle is looked for by: its last path component without the
// extension ("/Applications/Safari.app" gives "Safari").
std::string bundleName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string last = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = last.find_last_of('.');
  if (dot != std::string::npos && dot > 0) last.erase(dot);
  return last;
}

// The one running application the request's "app" names, or the failure.
struct ChosenApplication {
  std::optional<RunningApplication> application;
  Json failure;
};

ChosenApplication oneRunningApplication(Desktop& desktop, const Json& request,
                                        std::string_view missingMessage) {
  const std::optional<std::string> text = jsonString(request, "app");
  if (!text) return {std::nullopt, failure("invalid_request", missingMessage)};
  const std::vector<RunningApplication> matched =
      matchingApplications(freshRunningApplications(desktop), appSearchKey(*text));
  if (matched.empty())
    return {std::nullopt, failure("app_not_found", "exactly one running app must match")};
  if (matched.size() > 1)
    return {std::nullopt, failure("app_ambiguous", "exactly one running app must match")};
  return {matched.front(), nullptr};
}

// The scheme of a text that starts with one: a letter, then letters, digits, "+", "-" or
// ".", then ":".
std::optional<std::string> leadingScheme(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') return text.substr(0, i);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Json appList(OperationContext& context, const Json& request) {
  const std::int64_t limit = clampedWholeNumber(request, "limit", 200, 1, 500);
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Json rows = Json::array();
  for (const RunningApplication& application : freshRunningApplications(*access.desktop)) {
    if (static_cast<std::int64_t>(rows.size()) >= limit) break;
    rows.push_back(Json{{"name", application.name.value_or("")},
                        {"bundle_id", application.bundleId.value_or("")},
                        {"pid", application.pid},
                        {"active", application.active},
                        {"hidden", application.hidden},
                        {"terminated", application.terminated}});
  }
  const std::size_t count = rows.size();
  return ok(Json{{"operation", "app_list"}, {"apps", std::move(rows)}, {"count", count}});
}

Json appLaunch(OperationContext& context, const Json& request) {
  const std::optional<std::string> text = jsonString(request, "app");
  if (!text || text->empty()) {
    return failure("invalid_request", "app launch requires an application name, bundle id, or path");
  }
  if (jsonIsTrue(request, "dry_run")) return plannedAppReply("app_launch");
  platform::LaunchKind kind = platform::LaunchKind::kName;
  std::string lookFor = *text;
  if (text->front() == '/') {
    if (!somethingExistsAt(*text))
      return failure("app_not_found", "the requested application path does not exist");
    kind = platform::LaunchKind::kPath;
    lookFor = bundleName(*text);
  } else if (text->find('.') != std::string::npos && text->find(' ') == std::string::npos) {
    kind = platform::LaunchKind::kBundleId;
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const platform::LaunchOutcome outcome = desktop.launchApplication(kind, *text);
  if (outcome.status == platform::LaunchOutcome::Status::kCouldNotStart)
    return failure("app_launch_failed", outcome.description);
  if (outcome.status == platform::LaunchOutcome::Status::kDidNotSucceed)
    return failure("app_launch_failed", "the system application launcher did not succeed");

  Clock& clock = desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kLaunchWait;
  while (true) {
    const std::vector<RunningApplication> running = freshRunningApplications(desktop);
    // The process the launcher started, or one bearing the bundle identifier of what it
    // started, is the launched application whatever it calls itself (a desktop entry's
    // name is often not its program's); else the name is looked for.
    auto started = [&](const RunningApplication& application) {
      return outcome.pid && application.pid == *outcome.pid;
    };
    std::vector<RunningApplication> seen;
    for (const RunningApplication& application : running) {
      if (started(application) || (outcome.bundleId && application.bundleId &&
                                   appSearchKey(*application.bundleId) == appSearchKey(*outcome.bundleId))) {
        seen.push_back(application);
      }
    }
    if (seen.empty()) seen = matchingApplications(running, appSearchKey(lookFor));
    // Of several, the process the launcher started is the answer.
    std::stable_partition(seen.begin(), seen.end(), started);
    if (!seen.empty()) {
      return ok(Json{{"operation", "app_launch"},
                     {"status", "verified"},
                     {"verified", true},
                     {"name", seen.front().name.value_or("")},
                     {"bundle_id", seen.front().bundleId.value_or("")},
                     {"pid", seen.front().pid},
                     {"exactly_once", true}});
    }
    clock.sleepFor(kLaunchPoll);
    if (clock.monotonicNow() > deadline) break;
  }
  return ok(Json{{"operation", "app_launch"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"exactly_once", true}});
}

Json appActivate(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const ChosenApplication chosen =
      oneRunningApplication(desktop, request, "app activate requires an application");
  if (!chosen.application) return chosen.failure;
  if (jsonIsTrue(request, "dry_run")) return plannedAppReply("app_activate");
  const ProcessId pid = chosen.application->pid;
  if (!desktop.activateApplication(pid, {"all_windows"}))
    return failure("app_activate_failed", "the window manager refused to activate the application");
  Clock& clock = desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kActivationWait;
  while (true) {
    if (clock.monotonicNow() > deadline) {
      Json reply = failure("app_activation_timeout",
                           "application did not acquire foreground before the deadline");
      reply["operation"] = "app_activate";
      reply["status"] = "dispatched_unverified";
      reply["verified"] = false;
      reply["pid"] = pid;
      reply["retry_safe"] = false;
      return reply;
    }
    const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
    if (front && front->pid == pid) {
      return ok(Json{{"operation", "app_activate"},
                     {"status", "verified"},
                     {"verified", true},
                     {"pid", pid},
                     {"exactly_once", true}});
    }
    clock.sleepFor(kActivationPoll);
  }
}

Json appQuit(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const ChosenApplication chosen =
      oneRunningApplication(desktop, request, "app quit requires an application");
  if (!chosen.application) return chosen.failure;
  if (jsonIsTrue(request, "dry_run")) return plannedAppReply("app_quit");
  const ProcessId pid = chosen.application->pid;
  if (!desktop.terminateApplication(pid))
    return failure("app_quit_failed", "the application's windows could not be asked to close");
  Clock& clock = desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kQuitWait;
  while (clock.monotonicNow() <= deadline) {
    bool running = false;
    for (const RunningApplication& application : freshRunningApplications(desktop))
      running = running || application.pid == pid;
    if (!running) {
      return ok(Json{{"operation", "app_quit"},
                     {"status", "verified"},
                     {"verified", true},
                     {"pid", pid},
                     {"exactly_once", true}});
    }
    clock.sleepFor(kQuitPoll);
  }
  // Nothing is forced: the application may be asking to save a document.
  return ok(Json{{"operation", "app_quit"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"pid", pid},
                 {"exactly_once", true}});
}

Json openResource(OperationContext& context, const Json& request) {
  const std::optional<std::string> text = jsonString(request, "resource");
  if (!text || text->empty()) return failure("invalid_request", "open requires a path or URL");
  std::string url;
  std::string scheme;
  if (const std::optional<std::string> written = leadingScheme(*text)) {
    const std::string lower = asciiLowercased(*written);
    if (lower != "http" && lower != "https" && lower != "file" && lower != "mailto") {
      return failure("unsupported_url_scheme",
                     "only http, https, file, and mailto URLs are accepted");
    }
    // A "file" URL is handed over as it is, without looking for the file.
    url = *text;
    scheme = *written;
  } else {
    const std::string path = absoluteStandardPath(*text);
    if (!somethingExistsAt(path))
      return failure("resource_not_found", "the requested path does not exist");
    url = fileURL(path);
    scheme = "file";
  }
  if (jsonIsTrue(request, "dry_run")) return plannedAppReply("open_resource");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  if (!access.desktop->openURL(url))
    return failure("open_failed", "GIO's launcher rejected the resource");
  return ok(Json{{"operation", "open_resource"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"scheme", scheme},
                 {"exactly_once", true}});
}

}  // namespace orvanel::engine
