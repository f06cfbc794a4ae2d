// The operation "web_act": clicks or sets one target of the current web snapshot, exactly
// once, after proving in the engine and in the page that it is still the same element.
#include "base/json_members.h"
#include "base/json_writer.h"
#include "engine/browser/page_runtime.h"
#include "engine/browser/page_scripts.h"
#include "engine/browser/web_failure.h"
#include "engine/browser/browser_operations.h"
#include "engine/browser/browser_state.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// In milliseconds and inclusive. The refusal text in webAct repeats the number, so the two have to
// change together.
constexpr double kOldestActableWebSnapshotMs = 15000.0;
constexpr std::string_view kIdentityBinding =
    "navigation_loader_runtime_object_selector_label_role";

// Turns the page's answer into a failure message. If it can't be written as JSON, the refusal
// still goes out with "{}" as its text.
std::string rendered(const Json& answer) {
  Result<std::string> text = writeJson(answer);
  return text.ok() ? text.value() : std::string("{}");
}

// Keeps fractions of a millisecond, so elapsed_ms is a floating-point number.
double millisecondsBetween(MonotonicTime start, MonotonicTime end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

// Goes from cheap checks to costly ones: the ids, age and session held in the engine, then the
// page's navigation identity, then a checking call on the element, and last the acting call.
// Before the snapshot is consumed, a failure drops it only where it can no longer be relied on; a
// mere mistake in the request leaves it usable.
Json webAct(OperationContext& context, const Json& request) {
  BrowserState& state = context.browserState;
  const Json* targetValue = jsonMemberOfType(request, "target_id", Json::value_t::string);
  const Json* snapshotValue = jsonMemberOfType(request, "snapshot_id", Json::value_t::string);
  if (!targetValue || !snapshotValue) {
    return failure("invalid_request", "target_id and snapshot_id are required");
  }
  const std::string targetID = targetValue->get<std::string>();
  const std::string snapshotID = snapshotValue->get<std::string>();

  const auto cached = state.webTargetCache.find(targetID);
  // The current snapshot and the record's own are both compared, so a record from another snapshot
  // is refused even if its target id is found.
  if (!state.currentWebSnapshot || *state.currentWebSnapshot != snapshotID || cached == state.webTargetCache.end() ||
      cached->second.snapshot != snapshotID) {
    return failure("stale_snapshot", "web snapshot is not current");
  }
  // A copy, because invalidating or clearing the cache destroys the original, and the acting call
  // reads the record after that.
  const WebTargetRecord record = cached->second;

  // An age of exactly 15000 ms still passes; 15001 does not.
  if (millisecondsBetween(state.webSnapshotCreatedAt, context.clock.monotonicNow()) > kOldestActableWebSnapshotMs) {
    state.invalidateWebSnapshot();
    return failure("stale_snapshot", "web snapshot is older than 15000 ms");
  }

  const auto found = state.cdpSessions.find(record.sessionKey);
  if (found == state.cdpSessions.end() || !found->second) {
    return failure("cdp_session_missing", "the snapshot's persistent CDP session is unavailable");
  }
  // Shares ownership, so the session lives through this call even if the map drops it.
  const std::shared_ptr<CDPSession> session = found->second;

  CDPResult<BrowserPageIdentity> identity = pageIdentity(*session);
  if (!identity.ok()) {
    state.invalidateWebSnapshot();
    return failure("web_act_failed", identity.error().text());
  }
  // The URL alone would not reveal a reload; the loader id differs then, as from "L1" to "L2", and
  // the page's old handles prove nothing any more.
  if (identity.value() != BrowserPageIdentity{record.frameID, record.loaderID, record.pageURL}) {
    state.invalidateWebSnapshot();
    return failure("page_changed", "the page navigation identity no longer matches the snapshot");
  }

  const Json* verbValue = jsonMemberOfType(request, "verb", Json::value_t::string);
  const std::string verb = verbValue ? verbValue->get<std::string>() : "click";
  if (verb != "click" && verb != "set") {
    return failure("invalid_verb", "web actions support click or set");
  }
  const Json* dryRunValue = jsonMemberOfType(request, "dry_run", Json::value_t::boolean);
  const bool dryRun = dryRunValue && dryRunValue->get<bool>();
  const Json* valueValue = jsonMemberOfType(request, "value", Json::value_t::string);
  const std::string value = valueValue ? valueValue->get<std::string>() : "";

  // Checks and acts through the same page function on the same retained handle, so both calls
  // apply the same identity rules and differ only in perform. An answer that is not an object
  // becomes an empty one, which the callers treat as a refusal because it has no true "ok".
  const auto invokeAction = [&](bool perform) -> CDPResult<Json> {
    // The page function takes these by position, so their order is part of the contract with it.
    const Json arguments =
        Json::array({Json{{"value", record.selector}}, Json{{"value", record.label}},
                     Json{{"value", record.role}}, Json{{"value", verb}}, Json{{"value", value}},
                     Json{{"value", perform}}});
    CDPResult<Json> reply = session->call("Runtime.callFunctionOn",
                                          Json{{"objectId", record.runtimeObjectID},
                                               {"functionDeclaration", std::string(webActFunction)},
                                               {"arguments", arguments},
                                               {"returnByValue", true},
                                               {"awaitPromise", true},
                                               {"userGesture", perform}},
                                          kPageCallSeconds);
    if (!reply.ok()) return reply.error();
    CDPResult<Json> remote = runtimeRemoteObject(reply.value());
    if (!remote.ok()) return remote.error();
    const Json* answer = jsonMemberOfType(remote.value(), "value", Json::value_t::object);
    return answer ? *answer : Json::object();
  };

  CDPResult<Json> validation = invokeAction(false);
  if (!validation.ok()) {
    // Nothing was acted on yet, so a lost reply here is an ordinary failure and not an unknown
    // outcome.
    state.invalidateWebSnapshot();
    return failure("web_act_failed", validation.error().text());
  }
  if (!jsonIsTrue(validation.value(), "ok")) {
    const std::string reason = jsonStringOr(validation.value(), "error", "");
    // With these three the handle or selector no longer leads to one known element. Other reasons,
    // such as "label_changed", leave the snapshot in place.
    if (reason == "node_detached" || reason == "node_replaced" || reason == "selector_ambiguity") {
      state.invalidateWebSnapshot();
    }
    return failure(reason == "action_unsupported" ? "action_unsupported" : "web_write_refused",
                   rendered(validation.value()));
  }

  // Placed after validation, so "planned" means the element was proved, and before the snapshot is
  // consumed, so the real request can still follow.
  if (dryRun) {
    return ok(Json{{"operation", "web_act"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"target_id", targetID},
                   {"snapshot_id", snapshotID},
                   {"verb", verb},
                   {"label", record.label},
                   {"role", record.role},
                   {"identity_binding", kIdentityBinding},
                   {"node_identity_verified", true}});
  }

  // Consumed before the acting request is sent, so the same request can never act twice.
  std::vector<WebTargetRecord> consumed;
  // The handles have to be copied out before the cache is cleared, since releaseWebTargets needs
  // them after the action.
  for (const auto& [id, each] : state.webTargetCache) consumed.push_back(each);
  state.currentWebSnapshot.reset();
  state.webTargetCache.clear();

  const MonotonicTime started = context.clock.monotonicNow();
  CDPResult<Json> performed = invokeAction(true);
  const MonotonicTime ended = context.clock.monotonicNow();
  // Runs before the result is looked at, so the handles are released on failure too, and after the
  // acting call, which needs one of them.
  state.releaseWebTargets(consumed);

  if (!performed.ok()) {
    state.invalidateWebSnapshot();
    const CDPError& error = performed.error();
    // Only a request that went out and lost its reply may have acted in the page. Other errors are
    // reported as a plain failure.
    if (error.requestFailure && error.requestSent) {
      return commitUnknownFailure(
          "the browser action request was sent but its result was lost; do not retry "
          "automatically",
          error);
    }
    return failure("web_act_failed", error.text());
  }
  const Json& answer = performed.value();
  if (!jsonIsTrue(answer, "ok")) return failure("web_write_refused", rendered(answer));

  const Json* verifiedValue = jsonMemberOfType(answer, "verified", Json::value_t::boolean);
  // A missing or non-boolean flag counts as not verified.
  const bool verified = verifiedValue && verifiedValue->get<bool>();
  // The value as the page reports it, which may differ from the one requested; null if the page
  // gave none.
  const auto observed = answer.find("value");
  return ok(Json{{"operation", "web_act"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"target_id", targetID},
                 {"snapshot_id", snapshotID},
                 {"verb", verb},
                 {"verified", verified},
                 {"exactly_once", true},
                 {"elapsed_ms", millisecondsBetween(started, ended)},
                 {"identity_binding", kIdentityBinding},
                 {"node_identity_verified", true},
                 {"observed_value", observed != answer.end() ? *observed : Json()}});
}

}  // namespace orvanel::engine
