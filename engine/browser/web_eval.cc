// The operation "web_eval": one expression evaluated in a page's main world, side-effect
// free unless the caller allows side effects.
#include "base/json_members.h"
#include "engine/browser/page_runtime.h"
#include "engine/browser/web_failure.h"
#include "engine/browser/browser_operations.h"
#include "engine/browser/browser_state.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json webEval(OperationContext& context, const Json& request) {
  BrowserState& state = context.browserState;
  if (!request.is_object() || !request.contains("expression") ||
      !request["expression"].is_string()) {
    return failure("invalid_request", "expression is required");
  }
  const std::string expression = request["expression"].get<std::string>();
  const auto allowValue = request.find("allow_side_effects");
  const bool allowSideEffects =
      allowValue != request.end() && allowValue->is_boolean() && allowValue->get<bool>();

  const auto fail = [&](const CDPError& error) {
    state.cdpSessions.clear();
    if (allowSideEffects && error.requestFailure && error.requestSent) {
      return commitUnknownFailure(
          "the mutating browser evaluation was sent but its result was lost; do not retry "
          "automatically",
          error);
    }
    return failure("cdp_evaluation_failed", error.text());
  };

  CDPResult<ResolvedPage> page = resolvePage(context, request);
  if (!page.ok()) return fail(page.error());
  const MonotonicTime started = context.clock.monotonicNow();
  CDPResult<Json> remote = runtimeEvaluate(expression, *page.value().session, true, std::nullopt,
                                           std::nullopt, allowSideEffects);
  const MonotonicTime ended = context.clock.monotonicNow();
  if (!remote.ok()) return fail(remote.error());

  const Json& object = remote.value();
  const auto value = object.find("value");
  return ok(Json{{"operation", "web_eval"},
                 {"cdp_url", page.value().endpoint},
                 {"target_id", jsonStringOr(page.value().target, "id", "")},
                 {"url", jsonStringOr(page.value().target, "url", "")},
                 {"value", value != object.end() ? *value : Json()},
                 {"type", jsonStringOr(object, "type", "")},
                 {"elapsed_ms", std::chrono::duration<double, std::milli>(ended - started).count()},
                 {"connection", "persistent_local_cdp"},
                 {"side_effects_allowed", allowSideEffects}});
}

}  // namespace orvanel::engine
