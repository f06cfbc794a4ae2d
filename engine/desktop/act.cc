// "act": one accessibility action on one target of the current snapshot, at most once per
// snapshot, and only while the desktop still looks the way the snapshot saw it.
#include <algorithm>

#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr double kOldestActableSnapshotMs = 15000;

bool advertises(const TargetRecord& record, std::string_view action) {
  return std::find(record.actions.begin(), record.actions.end(), action) != record.actions.end();
}

std::optional<ProcessId> pidOf(const std::optional<RunningApplication>& application) {
  if (!application) return std::nullopt;
  return application->pid;
}

std::optional<std::string> bundleOf(const std::optional<RunningApplication>& application) {
  if (!application) return std::nullopt;
  return application->bundleId;
}

// Why a snapshot id is unknown to a process that has taken no snapshot at all: it came from
// another process (a one-shot run of targets, say), and only that process could act on it.
constexpr const char* kSnapshotOfAnotherProcess =
    "snapshot does not match the current target cache: this process has taken no snapshot, and "
    "a snapshot lives only in the process that took it; run targets and act through one "
    "orvanel-engine serve, which keeps its snapshot between requests";

}  // namespace

Json act(OperationContext& context, const Json& request) {
  DesktopState& state = context.desktopState;
  const Json* targetIdValue =
      request.is_object() && request.contains("target_id") ? &request["target_id"] : nullptr;
  const Json* snapshotIdValue =
      request.is_object() && request.contains("snapshot_id") ? &request["snapshot_id"] : nullptr;
  // 1. The request names a target and its snapshot.
  if (targetIdValue == nullptr || !targetIdValue->is_string() || snapshotIdValue == nullptr ||
      !snapshotIdValue->is_string()) {
    return failure("invalid_request", "target_id and snapshot_id are required");
  }
  const std::string targetId = targetIdValue->get<std::string>();
  const std::string snapshotId = snapshotIdValue->get<std::string>();

  // 2. The snapshot is the current one.
  if (!state.currentSnapshot || *state.currentSnapshot != snapshotId) {
    if (!state.snapshotTaken) return failure("stale_snapshot", kSnapshotOfAnotherProcess);
    return failure("stale_snapshot", "snapshot does not match the current target cache");
  }
  // 3. The target is in it.
  const auto found = state.targets.find(targetId);
  if (found == state.targets.end() || found->second.snapshot != snapshotId) {
    return failure("target_not_found", "target is not present in the current snapshot");
  }
  // Copied: retiring the snapshot empties the cache the record lives in.
  const TargetRecord record = found->second;
  // 4. It is enabled.
  if (!record.enabled) return failure("target_disabled", "target is disabled");

  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;
  Clock& clock = screen.clock();

  // 5. Age, on the same uptime clock that stamped the snapshot.
  const double ageMs =
      std::chrono::duration<double, std::milli>(clock.monotonicNow() - state.snapshotCreatedAt).count();
  if (ageMs > kOldestActableSnapshotMs) {
    state.retireSnapshot();
    return failure("stale_snapshot", "snapshot is older than 15000 ms");
  }
  // 6. Its application still runs.
  const std::vector<RunningApplication> running = freshRunningApplications(screen);
  const bool stillRunning = std::any_of(
      running.begin(), running.end(),
      [&](const RunningApplication& app) { return app.pid == record.pid && !app.terminated; });
  if (!stillRunning)
    return failure("target_app_closed", "the target application is no longer running");
  // 7. And is still in front when the target needs that.
  if (record.requiresFrontmost) {
    const std::optional<RunningApplication> front = freshFrontmostApplication(screen);
    if (!front || front->pid != record.pid) {
      return failure("frontmost_changed", "the target application is no longer frontmost");
    }
  }
  // 8. The focused window is the one the snapshot recorded.
  const std::string rawVerb = request.contains("verb") && request["verb"].is_string()
                                  ? request["verb"].get<std::string>()
                                  : "auto";
  std::optional<std::uint64_t> focusedWindow;
  if (const std::optional<platform::AXValue> value =
          axAttribute(screen, screen.applicationElement(record.pid), "AXFocusedWindow")) {
    if (const Element* window = std::get_if<Element>(&*value)) focusedWindow = window->identity();
  }
  const bool windowMatches =
      (focusedWindow && state.snapshotWindowHash && *focusedWindow == *state.snapshotWindowHash) ||
      (!focusedWindow && !state.snapshotWindowHash) ||
      (rawVerb == "AXRaise" && axString(screen, record.element, "AXRole") == "AXWindow" &&
       state.snapshotWindowHash && *state.snapshotWindowHash == record.element.identity());
  if (!windowMatches) {
    state.retireSnapshot();
    return failure("focused_window_changed", "the focused window no longer matches the snapshot");
  }
  // 9. The verb.
  std::string verb = rawVerb;
  const Json* value = request.contains("value") ? &request["value"] : nullptr;
  const bool valueGiven = value != nullptr && !value->is_null();
  if (verb == "auto") {
    // A given value is always written, never dropped for a press: a text field's press is
    // its Enter key (GTK), which submits the dialog around it, or only gives it the focus
    // (Chromium). Where the value cannot be written the write's own failure says so.
    verb = advertises(record, "AXPress") && !valueGiven ? "press" : "set";
  }
  if (verb == "press") {
    if (!advertises(record, "AXPress"))
      return failure("action_not_supported", "target does not advertise AXPress");
  } else if (verb == "set") {
    // An element that offers no press and no value to write (a button whose toolkit names
    // none of its actions, a page's text that offers only its context menu) is told apart
    // from a field that was given no value.
    if (!valueGiven && rawVerb == "auto") {
      const platform::AXSettable settable = screen.attributeSettable(record.element, "AXValue");
      if (settable.error != platform::kAXErrorSuccess || !settable.settable) {
        return failure("no_action_available",
                       "target advertises no action and has no value that can be set");
      }
    }
    if (value == nullptr || !value->is_string())
      return failure("value_required", "set requires a string value");
  } else if (verb.starts_with("AX")) {
    if (!advertises(record, verb))
      return failure("action_not_supported", "target does not advertise " + verb);
  } else {
    return failure("invalid_verb",
                   "supported verbs are auto, press, set, or an advertised AX action");
  }
  const bool appScoped = !record.requiresFrontmost;

  // 10. A dry run plans and leaves the snapshot current.
  if (request.contains("dry_run") && request["dry_run"].is_boolean() &&
      request["dry_run"].get<bool>()) {
    return ok(Json{{"operation", "act"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"target_id", targetId},
                   {"snapshot_id", snapshotId},
                   {"verb", verb},
                   {"label", record.label},
                   {"role", record.role},
                   {"app", record.appName},
                   {"bundle_id", record.bundleID},
                   {"app_scoped", appScoped}});
  }

  // 11. From here on the snapshot is spent, whatever happens.
  state.retireSnapshot();

  // 12. The foreground before, then the two clock readings.
  std::optional<RunningApplication> before;
  if (appScoped) before = freshFrontmostApplication(screen);
  const MonotonicTime observationStart = clock.monotonicNow();
  const MonotonicTime actionStart = clock.monotonicNow();

  // 13. Exactly one accessibility call.
  platform::AXError error = platform::kAXErrorSuccess;
  if (verb == "press") {
    error = screen.performAction(record.element, "AXPress");
  } else if (verb == "set") {
    error = screen.setAttributeValue(record.element, "AXValue", value->get<std::string>());
  } else {
    error = screen.performAction(record.element, verb);
  }
  if (error != platform::kAXErrorSuccess) {
    // The call was made: a time-out or "cannot complete" does not prove that nothing
    // happened, so the caller must not retry as if it had not.
    std::string message = "the AT-SPI call failed: " + axErrorReason(error);
    // A value some toolkits take only as typed keys is refused while another window holds
    // the keyboard: the answer says so, naming it where the desktop can.
    if (verb == "set") {
      if (const std::optional<std::string> holder = screen.keyboardHeldElsewhere(record.pid, Element()))
        message += "; another window holds the keyboard (" + *holder + ")";
    }
    Json failed = failure("ax_write_failed", message);
    failed["commit_dispatched"] = true;
    failed["retry_safe"] = false;
    return failed;
  }

  // 14. The receipt.
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(clock.monotonicNow() - actionStart).count();
  Json receipt{
      {"operation", "act"},        {"status", "dispatched"}, {"target_id", targetId},
      {"snapshot_id", snapshotId}, {"verb", verb},           {"elapsed_ms", elapsedMs},
      {"exactly_once", true},      {"app", record.appName},  {"bundle_id", record.bundleID},
      {"app_scoped", appScoped},   {"verified", false}};

  // 15. A value is read back at once; presses and actions are never verified here.
  if (verb == "set") {
    const std::optional<std::string> observed = axString(screen, record.element, "AXValue");
    const bool verified = observed && sameUnicodeText(*observed, value->get<std::string>());
    receipt["observed_value"] = observed ? Json(*observed) : Json(nullptr);
    receipt["verified"] = verified;
    receipt["status"] = verified ? "verified" : "dispatched_unverified";
  }

  // A value that does not read back as written is no success, whatever the foreground did:
  // the receipt stays whole, with the failure beside it.
  const bool writeMissed = verb == "set" && !receipt["verified"].get<bool>();

  // 16. What happened in front of an app-scoped target.
  if (appScoped) {
    const std::optional<RunningApplication> after = freshFrontmostApplication(screen);
    const std::string classification = appScopedForegroundClassification(
        pidOf(before), bundleOf(before), pidOf(after), bundleOf(after), record.pid);
    receipt["foreground_before"] = foregroundIdentity(before);
    receipt["foreground_after"] = foregroundIdentity(after);
    receipt["foreground_classification"] = classification;
    receipt["foreground_unchanged"] = classification == "unchanged";
    receipt["foreground_side_effect"] = classification == "target_focus_side_effect";
    receipt["foreground_observation_elapsed_ns"] =
        static_cast<std::uint64_t>((clock.monotonicNow() - observationStart).count());
    receipt["commit_dispatched"] = true;
    receipt["retry_safe"] = false;
    if (classification == "target_focus_side_effect") {
      receipt["status"] = "dispatched_with_focus_side_effect";
      receipt["verified"] = false;
    }
  }
  if (writeMissed) {
    receipt["status"] = "dispatched_unverified";
    receipt["commit_dispatched"] = true;
    receipt["retry_safe"] = false;
    std::string message = "the value was written but reads back differently; do not replay";
    if (const std::optional<std::string> holder = screen.keyboardHeldElsewhere(record.pid, Element()))
      message += "; another window holds the keyboard (" + *holder + ")";
    Json answer = ok(std::move(receipt));
    answer["ok"] = false;
    answer["error"] = Json{{"code", "ax_write_failed"}, {"message", message}};
    return answer;
  }
  return ok(std::move(receipt));
}

}  // namespace orvanel::engine
