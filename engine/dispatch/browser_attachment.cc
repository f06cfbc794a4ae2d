// "web_attach" and "browser_background".
#include "engine/dispatch/browser_attachment.h"

#include <algorithm>
#include <array>

#include "base/json_members.h"
#include "base/unicode_text.h"
#include "engine/browser/browser_operations.h"
#include "engine/browser/cdp_discovery.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr double kAttachFetchSeconds = 5.0;
// Matched anywhere in the lower-cased bundle identifier.
constexpr std::array<std::string_view, 6> kBrowserWords = {"chrome", "chromium", "edge",
                                                           "brave",  "safari",   "firefox"};

bool isSupportedBrowser(const platform::RunningApplication& app) {
  if (!app.bundleId) return false;
  const std::string id = lowercased(*app.bundleId);
  return std::any_of(kBrowserWords.begin(), kBrowserWords.end(),
                     [&](std::string_view word) { return id.find(word) != std::string::npos; });
}

}  // namespace

std::span<const Operation> browserAttachmentOperations() {
  using enum platform::DesktopFacet;
  static constexpr std::array kRows = {
      Operation{.name = "web_attach",
                .doctorPosition = 65,
                .backend = Backend::kDevTools,
                .handler = webAttach,
                .desktop = {kWorkspace},
                .aliases = {{{"browser", "attach"}}}},
      Operation{.name = "browser_background",
                .doctorPosition = 66,
                .backend = Backend::kAccessibility,
                .handler = browserBackground,
                .desktop = {kWorkspace, kAccessibility, kScreens},
                .aliases = {{{"browser", "background"}}}},
  };
  return kRows;
}

Json webAttach(OperationContext& context, const Json& request) {
  if (request.is_object() && (request.contains("cdp_url") || request.contains("profile_path"))) {
    CDPResult<std::string> endpoint = endpointForRequest(context, request);
    if (!endpoint.ok()) return failure("browser_attach_failed", endpoint.error().text());
    CDPResult<Json> targets = fetchCDPTargets(endpoint.value(), kAttachFetchSeconds);
    if (!targets.ok()) return failure("browser_attach_failed", targets.error().text());
    std::int64_t pages = 0;
    for (const Json& target : targets.value()) {
      if (jsonStringOr(target, "type", "") == "page" &&
          jsonMemberOfType(target, "type", Json::value_t::string)) {
        ++pages;
      }
    }
    return ok(Json{{"operation", "web_attach"},
                   {"mode", "cdp"},
                   {"cdp_url", endpoint.value()},
                   {"page_targets", pages},
                   {"advanced_extraction", true},
                   {"source_owned", true},
                   {"remote", false}});
  }

  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  Json apps = Json::array();
  if (access.desktop != nullptr) {
    for (const platform::RunningApplication& app : access.desktop->runningApplications()) {
      if (app.terminated || !isSupportedBrowser(app)) continue;
      apps.push_back(Json{{"name", app.name.value_or("")},
                          {"bundle_id", app.bundleId.value_or("")},
                          {"pid", app.pid}});
    }
  }
  if (apps.empty()) {
    return failure("browser_not_running", "no supported local browser is currently running");
  }
  return ok(Json{{"operation", "web_attach"},
                 {"mode", "accessibility"},
                 {"advanced_extraction", false},
                 {"apps", apps},
                 {"available_operations",
                  Json::array({"background", "snapshot", "targets", "act", "type", "key", "click_text"})},
                 {"background_capable", true},
                 {"foreground_required", false},
                 {"note",
                  "ordinary browser attached through app-scoped Accessibility; use browser background "
                  "for deep controls or an owned loopback CDP profile for DOM and network extraction"},
                 {"source_owned", true},
                 {"remote", false}});
}

Json browserBackground(OperationContext& context, const Json& request) {
  const std::optional<std::string> app = jsonString(request, "app");
  if (!app || trimmedWhiteSpace(*app).empty()) {
    return failure("background_browser_app_required",
                   "background browser control requires an explicit running application");
  }
  TargetCollectionOptions options;
  options.appSelector = *app;  // untrimmed, as given
  options.intent = jsonString(request, "intent");
  options.top = jsonWholeNumber(request, "top").value_or(20);
  options.maxNodes = std::max<std::int64_t>(2000, jsonWholeNumber(request, "max_nodes").value_or(2000));
  options.maxDepth = std::max<std::int64_t>(64, jsonWholeNumber(request, "max_depth").value_or(64));
  const Json* compact = jsonMemberOfType(request, "compact", Json::value_t::boolean);
  options.compact = compact ? compact->get<bool>() : true;
  options.since = jsonString(request, "since");
  options.labelLimit = jsonWholeNumber(request, "label_limit").value_or(512);
  options.background = true;
  options.selectedPID = jsonWholeNumber(request, "pid");
  options.windowTitle = jsonString(request, "window_title");

  Json result = collectTargets(context, options);
  if (result.is_object() && jsonIsTrue(result, "ok")) {
    result["operation"] = "browser_background";
    result["mode"] = "accessibility";
    result["advanced_extraction"] = false;
    result["source_owned"] = true;
    result["remote"] = false;
  }
  return result;
}

}  // namespace orvanel::engine
