// Four calls on a page's DevTools session that the web operations share: the main frame's
// identity, an isolated world for the engine's page scripts, an evaluation, and the remote
// object of a reply. Each is one request with a 10 s deadline; request failures pass
// through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/cdp_session.h"

namespace orvanel::engine {

inline constexpr double kPageCallSeconds = 10.0;

// The page's main frame at one moment; two identities are the same when all three match.
struct BrowserPageIdentity {
  std::string frameID;
  std::string loaderID;
  std::string url;
  bool operator==(const BrowserPageIdentity&) const = default;
};

// "Page.getFrameTree". Orvanel.CDP 20 when the frame lacks a non-empty "id" or "loaderId";
// a missing "url" is empty.
CDPResult<BrowserPageIdentity> pageIdentity(CDPSession& session);

// "Page.createIsolatedWorld" in the frame, named "snapshot-" + snapshotID. Orvanel.CDP 21
// when the reply lacks an integer "executionContextId".
CDPResult<std::int64_t> isolatedContext(CDPSession& session, const std::string& frameID,
                                        const std::string& snapshotID);

// "Runtime.evaluate", promises awaited; side effects allowed means "userGesture" true and
// "throwOnSideEffect" false, else the opposite. "contextId" and "objectGroup" are sent only
// when given. Returns the remote object of the reply.
CDPResult<Json> runtimeEvaluate(const std::string& expression, CDPSession& session,
                                bool returnByValue, std::optional<std::int64_t> contextID,
                                const std::optional<std::string>& objectGroup,
                                bool allowSideEffects);

// reply["result"]["result"] when both are objects, else an empty object. Orvanel.CDP 12
// with the details as text when reply["result"] has an "exceptionDetails" member.
CDPResult<Json> runtimeRemoteObject(const Json& reply);

}  // namespace orvanel::engine
