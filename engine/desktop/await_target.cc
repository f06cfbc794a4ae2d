// "await_target": polls fresh target collections of one process until exactly one enabled
// element has the exact role and label, while the bound window stays the same. Ambiguity,
// an unbound or changed window and an incomplete traversal end the wait at once.
#include <algorithm>

#include "base/json_members.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/wait_operations.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr char kAwaitRequestMessage[] = "await-target requires an exact PID, AX role and nonempty label";

struct AwaitLimits {
  std::int64_t timeoutMs = 3000;
  std::int64_t pollMs = 100;
  std::int64_t maxNodes = 2000;
  std::int64_t maxDepth = 64;
};

// Each limit takes its default when absent; nothing when one is out of its range.
std::optional<AwaitLimits> awaitLimits(const Json& request) {
  AwaitLimits limits;
  // Ties a request key to the field it fills and to its inclusive range; value points into the
  // local limits, so writing through it changes the struct that is returned.
  struct Bound {
    const char* key;
    std::int64_t* value;
    std::int64_t low;
    std::int64_t high;
  };
  // With these rows a timeout_ms of 50 is accepted and 49 is refused. The lowest timeout exceeds
  // the lowest poll interval, but poll_ms may still be larger than timeout_ms, which the clipped
  // sleep in awaitTarget handles.
  const Bound bounds[] = {{"timeout_ms", &limits.timeoutMs, 50, 15000},
                          {"poll_ms", &limits.pollMs, 10, 500},
                          {"max_nodes", &limits.maxNodes, 1, 5000},
                          {"max_depth", &limits.maxDepth, 0, 64}};
  for (const Bound& bound : bounds) {
    if (const std::optional<std::int64_t> given = wholeNumberOption(request, bound.key)) {
      if (*given < bound.low || *given > bound.high) return std::nullopt;
      *bound.value = *given;
    }
  }
  return limits;
}

// Gives null for "observed" and for "observation_failed", so the receipt adds no error of its own
// for them; after a failed collection the reply keeps whatever that collection answered.
const char* awaitMessage(std::string_view status) {
  if (status == "identity_unavailable") return "the requested PID/window could not be bound";
  if (status == "window_changed") return "window identity changed; re-observe the intended window";
  if (status == "coverage_incomplete") return "uniqueness is unknown because AX traversal is incomplete";
  if (status == "ambiguous") return "more than one exact target matches; refine the scope";
  if (status == "enabled_unavailable") return "the app does not expose enabled-state evidence";
  if (status == "timeout") return "the unique enabled target was not observed before the deadline";
  return nullptr;
}

}  // namespace

// Checks the request first, then loops over collect, judge and sleep. The states that more waiting
// should not settle return at once; no match, a disabled element or a label that no longer agrees
// lead to another poll until the deadline.
Json awaitTarget(OperationContext& context, const Json& request) {
  const std::optional<std::int64_t> pid = wholeNumberOption(request, "pid");
  const std::optional<std::string> role = jsonString(request, "role");
  const std::optional<std::string> label = jsonString(request, "label");
  // rfind with position 0 is a prefix test, so "AXButton" passes and "button" does not. The PID
  // must be a positive 32-bit value, and a label whose collapsed form is empty is refused because
  // it would name nothing.
  if (!pid || *pid < 1 || *pid > 2147483647 || !role || role->rfind("AX", 0) != 0 || !label ||
      collapsedSemanticText(*label).empty()) {
    return failure("invalid_request", kAwaitRequestMessage);
  }
  const std::optional<AwaitLimits> limits = awaitLimits(request);
  if (!limits) return failure("invalid_request", "await-target observation limits are out of range");
  // The live label is compared in this collapsed form, while the label filter and the reply carry
  // the text as it was requested.
  const std::string labelKey = collapsedSemanticText(*label);

  // The clock of the desktop the collections observe; without a backend the first
  // collection answers the backend's failure as the observation.
  DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  Clock& clock = access.desktop != nullptr ? access.desktop->clock() : context.clock;

  const MonotonicTime started = clock.monotonicNow();
  const MonotonicTime deadline = started + std::chrono::milliseconds(limits->timeoutMs);
  std::int64_t polls = 0;
  Json last = Json::object();
  // Window token of the first successful poll; later polls must report the same one, so the wait
  // cannot drift to another window of the same process.
  std::optional<std::string> firstToken;

  // Builds the reply for every ending after validation. It captures by reference, so polls, last
  // and the elapsed time are those at the moment of the call.
  auto receipt = [&](std::string_view status) {
    // Starts from a copy of the latest collection, so its fields stay in the reply; the
    // assignments below replace those with the same key, including the collection's own "ok" and
    // "status".
    Json reply = last.is_object() ? last : Json::object();
    const bool observed = status == "observed";
    reply["ok"] = observed;
    reply["protocol"] = kLocalProtocol;
    reply["operation"] = "await_target";
    reply["status"] = status;
    reply["verified"] = observed;
    reply["verification_scope"] = "unique_enabled_ax_target";
    reply["predicate"] = Json{{"role", *role}, {"label", *label}, {"count", 1}, {"enabled", true}};
    reply["dispatch"] = "none";
    reply["retry_safe"] = true;
    reply["polls"] = polls;
    reply["elapsed_ms"] = std::chrono::duration<double, std::milli>(clock.monotonicNow() - started).count();
    reply["timeout_ms"] = limits->timeoutMs;
    reply["poll_ms"] = limits->pollMs;
    reply["wait_strategy"] = "bounded_polling";
    reply["task_complete"] = false;
    if (const char* message = awaitMessage(status)) {
      reply["error"] = Json{{"code", "await_target_" + std::string(status)}, {"message", message}};
    }
    return reply;
  };

  // The deadline is tested between steps and does not interrupt a running collection, so
  // elapsed_ms can come out larger than timeout_ms.
  while (clock.monotonicNow() < deadline) {
    // The options are rebuilt on each turn and the collection runs anew, so no result of an
    // earlier poll is reused; only firstToken and the poll count carry over.
    TargetCollectionOptions options;
    options.appSelector = jsonString(request, "app");
    options.top = 2;
    options.maxNodes = limits->maxNodes;
    options.maxDepth = limits->maxDepth;
    options.compact = true;
    options.labelLimit = 512;
    options.selectedPID = *pid;
    options.windowTitle = jsonString(request, "window_title");
    options.roleFilter = *role;
    options.labelFilter = *label;
    last = collectTargets(context, options);
    ++polls;
    // A failed collection ends the wait instead of being retried, and the poll that failed is
    // already counted.
    if (!isOk(last)) return receipt("observation_failed");

    const std::optional<std::int64_t> observedPid = jsonWholeNumber(last, "pid");
    const std::optional<std::string> token = jsonString(last, "focused_window_token");
    // Identity is settled before coverage and matches are looked at, since a count taken from
    // another process or an unidentified window says nothing about the requested one.
    if (!observedPid || *observedPid != *pid || !token) return receipt("identity_unavailable");
    if (firstToken && *token != *firstToken) return receipt("window_changed");
    if (!firstToken) firstToken = token;
    // Must come before the match count is trusted: one match in a partly walked tree could hide a
    // second. A missing coverage field compares unequal to "complete" and ends here as well.
    if (jsonString(last, "coverage") != "complete") return receipt("coverage_incomplete");
    // An absent count reads as zero matches, so the loop goes on polling.
    const std::int64_t matches = jsonWholeNumber(last, "matched_count").value_or(0);
    if (matches > 1) return receipt("ambiguous");
    // An observation that ends at or after the deadline never counts as a success.
    if (clock.monotonicNow() >= deadline) break;

    if (matches == 1 && access.desktop != nullptr) {
      const Json& targets = last.value("targets", Json());
      const std::optional<std::string> targetId =
          targets.is_array() && !targets.empty() ? jsonString(targets[0], "target_id") : std::nullopt;
      // The target id is only a key; the element to re-read is held in the context's desktop
      // state. An id without a record is not an error here and leads to another poll.
      const auto record = targetId ? context.desktopState.targets.find(*targetId) : context.desktopState.targets.end();
      if (record != context.desktopState.targets.end()) {
        Desktop& desktop = *access.desktop;
        const Element& element = record->second.element;
        const std::optional<bool> enabled = axBool(desktop, element, "AXEnabled");
        // An unreadable enabled state ends the wait, whereas a readable false keeps polling,
        // because the element may become enabled later.
        if (!enabled) return receipt("enabled_unavailable");
        // Role and label are read again from the live element, as it may have changed since the
        // collection. These reads take time too, so the deadline is tested once more before
        // success is reported.
        if (*enabled && axString(desktop, element, "AXRole") == *role &&
            collapsedSemanticText(semanticElementLabel(desktop, element)) == labelKey &&
            clock.monotonicNow() < deadline) {
          return receipt("observed");
        }
      }
    }
    const MonotonicTime now = clock.monotonicNow();
    if (now < deadline) {
      // The sleep is cut to the time left: with 30 ms to the deadline and a poll interval of 100
      // ms it lasts 30 ms.
      clock.sleepFor(std::min<Duration>(deadline - now, std::chrono::milliseconds(limits->pollMs)));
    }
  }
  // Reached when the loop condition fails and also through the break after a collection that ended
  // too late.
  return receipt("timeout");
}

}  // namespace orvanel::engine
