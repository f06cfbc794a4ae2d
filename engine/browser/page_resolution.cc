// Endpoints, page resolution and the operation "web_targets".
#include "engine/browser/page_resolution.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "base/ascii_case.h"
#include "base/environment.h"
#include "base/json_members.h"
#include "engine/browser/cdp_discovery.h"
#include "engine/browser/devtools_port_file.h"
#include "engine/browser/loopback_url.h"
#include "engine/browser/browser_state.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr double kTargetListSeconds = 5.0;
constexpr std::string_view kProviderDomain = "google.com";
constexpr std::string_view kProviderLabel = "google";

// Removes ".", ".." and empty components of an absolute path.
std::string standardised(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

std::string resolvedFolder(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) absolute = std::string(cwd) + "/" + absolute;
  }
  if (char* real = ::realpath(absolute.c_str(), nullptr)) {
    std::string out(real);
    ::free(real);
    return out;
  }
  return standardised(absolute);
}

bool browserURLRequiresEstablishedIdentity(std::string_view url) {
  const std::optional<LoopbackURL> parts = splitURL(url);
  if (!parts) return false;
  const std::string scheme = asciiLowercased(parts->scheme);
  if (scheme != "http" && scheme != "https") return false;
  const std::string& host = parts->host;
  if (host.empty()) return false;
  const std::string dotted = "." + std::string(kProviderLabel) + ".";
  return host == kProviderDomain || host.ends_with("." + std::string(kProviderDomain)) ||
         host.starts_with(std::string(kProviderLabel) + ".") ||
         host.find(dotted) != std::string::npos;
}

CDPResult<std::string> endpointForRequest(const OperationContext& context, const Json& request) {
  if (const Json* cdpURL = jsonMemberOfType(request, "cdp_url", Json::value_t::string)) {
    const std::string text = cdpURL->get<std::string>();
    if (CDPResult<LoopbackURL> checked = loopbackBaseURL(text); !checked.ok()) {
      return checked.error();
    }
    return text;
  }
  const Json* profile = jsonMemberOfType(request, "profile_path", Json::value_t::string);
  if (!profile) return cdpError(kCDPEndpointRequired, "cdp_url or profile_path is required");

  const std::string folder = resolvedFolder(profile->get<std::string>());
  const std::string home = resolvedFolder(context.folders.home);
  if (folder != home && !folder.starts_with(home + "/")) {
    return cdpError(kCDPProfileOutsideHome,
                    "profile_path must resolve inside the current user's home directory");
  }
  CDPResult<std::string> text = readDevToolsActivePort(folder + "/DevToolsActivePort");
  if (!text.ok()) return text.error();
  const std::optional<std::uint16_t> port = devToolsPortFromText(text.value());
  if (!port) return cdpError(kCDPPortFile, "profile has no valid DevToolsActivePort");
  return "http://127.0.0.1:" + std::to_string(*port);
}

CDPResult<ResolvedPage> resolvePage(OperationContext& context, const Json& request) {
  BrowserState& state = context.browserState;
  CDPResult<std::string> endpoint = endpointForRequest(context, request);
  if (!endpoint.ok()) return endpoint.error();
  CDPResult<Json> targets = fetchCDPTargets(endpoint.value(), kTargetListSeconds);
  if (!targets.ok()) return targets.error();

  const std::string needle = jsonStringOr(request, "target_url_contains", "");
  std::vector<const Json*> pages;
  for (const Json& target : targets.value()) {
    if (jsonStringOr(target, "type", "") != "page") continue;
    if (!needle.empty() && jsonStringOr(target, "url", "").find(needle) == std::string::npos) {
      continue;
    }
    pages.push_back(&target);
  }
  const CDPError notUnique =
      cdpError(kCDPPageNotUnique, "exactly one page target must match the requested URL");
  if (pages.size() != 1) return notUnique;
  const Json& page = *pages.front();
  const Json* webSocket = jsonMemberOfType(page, "webSocketDebuggerUrl", Json::value_t::string);
  if (!webSocket) return notUnique;
  if (const Json* url = jsonMemberOfType(page, "url", Json::value_t::string);
      url && browserURLRequiresEstablishedIdentity(url->get<std::string>())) {
    return cdpError(kCDPSignInSensitivePage,
                    "Google requires an established user browser identity; use "
                    "browser-background on the exact running browser instead of CDP");
  }
  const std::string key = webSocket->get<std::string>();
  CDPResult<LoopbackURL> checked = loopbackWebSocketURL(key);
  if (!checked.ok()) return checked.error();

  std::shared_ptr<CDPSession>& cached = state.cdpSessions[key];
  if (!cached || !cached->isUsable()) cached = std::make_shared<CDPSession>(checked.value());
  return ResolvedPage{endpoint.value(), page, key, cached};
}

Json webTargets(OperationContext& context, const Json& request) {
  CDPResult<std::string> endpoint = endpointForRequest(context, request);
  if (!endpoint.ok()) return failure("cdp_discovery_failed", endpoint.error().text());
  CDPResult<Json> targets = fetchCDPTargets(endpoint.value(), kTargetListSeconds);
  if (!targets.ok()) return failure("cdp_discovery_failed", targets.error().text());
  Json listed = Json::array();
  for (const Json& target : targets.value()) {
    listed.push_back(Json{{"id", jsonStringOr(target, "id", "")},
                          {"type", jsonStringOr(target, "type", "")},
                          {"title", jsonStringOr(target, "title", "")},
                          {"url", jsonStringOr(target, "url", "")},
                          {"websocket", jsonStringOr(target, "webSocketDebuggerUrl", "")}});
  }
  return ok(Json{{"operation", "web_targets"}, {"cdp_url", endpoint.value()}, {"targets", listed}});
}

}  // namespace orvanel::engine
