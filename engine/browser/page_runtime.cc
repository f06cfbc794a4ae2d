// Shape checks of the page calls' replies.
#include "engine/browser/page_runtime.h"

#include "base/json_members.h"
#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

std::string nonEmptyText(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

CDPResult<BrowserPageIdentity> pageIdentity(CDPSession& session) {
  CDPResult<Json> reply = session.call("Page.getFrameTree", Json::object(), kPageCallSeconds);
  if (!reply.ok()) return reply.error();
  const Json* result = jsonMemberOfType(reply.value(), "result", Json::value_t::object);
  const Json* tree =
      result ? jsonMemberOfType(*result, "frameTree", Json::value_t::object) : nullptr;
  const Json* frame = tree ? jsonMemberOfType(*tree, "frame", Json::value_t::object) : nullptr;
  BrowserPageIdentity identity;
  if (frame) {
    identity.frameID = nonEmptyText(jsonMember(*frame, "id"));
    identity.loaderID = nonEmptyText(jsonMember(*frame, "loaderId"));
    identity.url = nonEmptyText(jsonMember(*frame, "url"));
  }
  if (identity.frameID.empty() || identity.loaderID.empty()) {
    return cdpError(kCDPFrameIdentity, "CDP main-frame identity is unavailable");
  }
  return identity;
}

CDPResult<std::int64_t> isolatedContext(CDPSession& session, const std::string& frameID,
                                        const std::string& snapshotID) {
  const Json params{{"frameId", frameID},
                    {"worldName", "snapshot-" + snapshotID},
                    {"grantUniveralAccess", false}};
  CDPResult<Json> reply = session.call("Page.createIsolatedWorld", params, kPageCallSeconds);
  if (!reply.ok()) return reply.error();
  const Json* result = jsonMemberOfType(reply.value(), "result", Json::value_t::object);
  const Json* id = result ? jsonMember(*result, "executionContextId") : nullptr;
  if (!id || !id->is_number_integer() ||
      (id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX)) {
    return cdpError(kCDPIsolatedWorld, "CDP isolated execution context is unavailable");
  }
  return id->get<std::int64_t>();
}

CDPResult<Json> runtimeEvaluate(const std::string& expression, CDPSession& session,
                                bool returnByValue, std::optional<std::int64_t> contextID,
                                const std::optional<std::string>& objectGroup,
                                bool allowSideEffects) {
  Json params{{"expression", expression},
              {"returnByValue", returnByValue},
              {"awaitPromise", true},
              {"userGesture", allowSideEffects},
              {"throwOnSideEffect", !allowSideEffects}};
  if (contextID) params["contextId"] = *contextID;
  if (objectGroup) params["objectGroup"] = *objectGroup;
  CDPResult<Json> reply = session.call("Runtime.evaluate", params, kPageCallSeconds);
  if (!reply.ok()) return reply.error();
  return runtimeRemoteObject(reply.value());
}

CDPResult<Json> runtimeRemoteObject(const Json& reply) {
  const Json* result = jsonMemberOfType(reply, "result", Json::value_t::object);
  if (!result) return Json::object();
  if (const Json* details = jsonMember(*result, "exceptionDetails")) {
    Result<std::string> text = writeJson(*details);
    return cdpError(kCDPPageException, text.ok() ? text.value() : std::string("{}"));
  }
  const Json* remote = jsonMemberOfType(*result, "result", Json::value_t::object);
  return remote ? *remote : Json::object();
}

}  // namespace orvanel::engine
