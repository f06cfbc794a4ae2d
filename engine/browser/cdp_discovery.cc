// The target list: the endpoint is vetted here, the HTTP exchange is getTargetListBody's,
// and the body must be a JSON array of objects.
#include "engine/browser/cdp_discovery.h"

#include <chrono>
#include <optional>

#include "base/json_reader.h"
#include "engine/browser/listener_owner.h"
#include "engine/browser/loopback_url.h"
#include "engine/browser/target_list_http.h"

namespace orvanel::engine {

CDPResult<Json> fetchCDPTargets(std::string_view endpoint, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  CDPResult<LoopbackURL> url = loopbackBaseURL(endpoint);
  if (!url.ok()) return url.error();
  if (url.value().scheme != "http") {
    return platformError("TLS DevTools endpoints are not supported");
  }
  if (const CDPResult<Done> owner = checkEndpointOwner(url.value().port); !owner.ok()) {
    return owner.error();
  }
  std::optional<CDPResult<std::string>> body = getTargetListBody(url.value(), deadline);
  if (!body) return cdpError(kCDPDiscoveryTimedOut, "CDP discovery timed out");
  if (!body->ok()) return body->error();

  Result<Json> parsed = parseJsonDocument(body->value());
  if (!parsed.ok()) return platformError(parsed.error());
  const Json& list = parsed.value();
  if (!list.is_array()) return cdpError(kCDPInvalidTargetList, "invalid /json response");
  for (const Json& target : list) {
    if (!target.is_object()) return cdpError(kCDPInvalidTargetList, "invalid /json response");
  }
  return std::move(parsed).value();
}

}  // namespace orvanel::engine
