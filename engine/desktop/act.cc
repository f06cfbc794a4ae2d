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

// The request names a target and its snapshot.
std::optional<Json> readTargetRequest(const Json& request, std::string& targetId, std::string& snapshotId) {
  const Json* targetIdValue =
      request.is_object() && request.contains("target_id") ? &request["target_id"] : nullptr;
  const Json* snapshotIdValue =
      request.is_object() && request.contains("snapshot_id") ? &request["snapshot_id"] : nullptr;
  if (targetIdValue == nullptr || !targetIdValue->is_string() || snapshotIdValue == nullptr ||
      !snapshotIdValue->is_string()) {
    return failure("invalid_request", "target_id and snapshot_id are required");
  }
  targetId = targetIdValue->get<std::string>();
  snapshotId = snapshotIdValue->get<std::string>();
  return std::nullopt;
}

// The snapshot is the current one, and the target is in it and enabled.
std::optional<Json> checkSnapshotTarget(const DesktopState& state, const std::string& targetId,
                                        const std::string& snapshotId) {
  if (!state.currentSnapshot || *state.currentSnapshot != snapshotId) {
    if (!state.snapshotTaken) return failure("stale_snapshot", kSnapshotOfAnotherProcess);
    return failure("stale_snapshot", "snapshot does not match the current target cache");
  }
  const auto found = state.targets.find(targetId);
  if (found == state.targets.end() || found->second.snapshot != snapshotId) {
    return failure("target_not_found", "target is not present in the current snapshot");
  }
  if (!found->second.enabled) return failure("target_disabled", "target is disabled");
  return std::nullopt;
}

// The desktop still looks the way the snapshot saw it: the snapshot is young (on the same
// uptime clock that stamped it), its application runs, is in front when the target needs
// that, and has the focused window the snapshot recorded. An old snapshot or another window
// retires it.
std::optional<Json> checkDesktopUnchanged(DesktopState& state, Desktop& screen, const TargetRecord& record,
                                          const std::string& rawVerb) {
  const double ageMs =
      std::chrono::duration<double, std::milli>(screen.clock().monotonicNow() - state.snapshotCreatedAt).count();
  if (ageMs > kOldestActableSnapshotMs) {
    state.retireSnapshot();
    return failure("stale_snapshot", "snapshot is older than 15000 ms");
  }
  const std::vector<RunningApplication> running = freshRunningApplications(screen);
  const bool stillRunning = std::any_of(
      running.begin(), running.end(),
      [&](const RunningApplication& app) { return app.pid == record.pid && !app.terminated; });
  if (!stillRunning)
    return failure("target_app_closed", "the target application is no longer running");
  if (record.requiresFrontmost) {
    const std::optional<RunningApplication> front = freshFrontmostApplication(screen);
    if (!front || front->pid != record.pid) {
      return failure("frontmost_changed", "the target application is no longer frontmost");
    }
  }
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
  return std::nullopt;
}

// The verb to perform: the one asked for, or for "auto" a press or a write; refused when the
// target does not offer it or a write has no string value.
std::optional<Json> chooseVerb(Desktop& screen, const TargetRecord& record, const std::string& rawVerb,
                               const Json* value, std::string& verb) {
  verb = rawVerb;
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
  return std::nullopt;
}

// Exactly one accessibility call; the failure envelope when the desktop refused it.
std::optional<Json> performOnce(Desktop& screen, const TargetRecord& record, const std::string& verb,
                                const Json* value) {
  platform::AXError error = platform::kAXErrorSuccess;
  if (verb == "press") {
    error = screen.performAction(record.element, "AXPress");
  } else if (verb == "set") {
    error = screen.setAttributeValue(record.element, "AXValue", value->get<std::string>());
  } else {
    error = screen.performAction(record.element, verb);
  }
  if (error == platform::kAXErrorSuccess) return std::nullopt;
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

void verifyWrittenValue(Desktop& screen, const TargetRecord& record, const std::string& written, Json& receipt) {
  const std::optional<std::string> observed = axString(screen, record.element, "AXValue");
  const bool verified = observed && sameUnicodeText(*observed, written);
  receipt["observed_value"] = observed ? Json(*observed) : Json(nullptr);
  receipt["verified"] = verified;
  receipt["status"] = verified ? "verified" : "dispatched_unverified";
}

// What happened in front of an app-scoped target.
void reportForeground(Desktop& screen, const TargetRecord& record, const std::optional<RunningApplication>& before,
                      Json& receipt) {
  const std::optional<RunningApplication> after = freshFrontmostApplication(screen);
  const std::string classification = appScopedForegroundClassification(
      pidOf(before), bundleOf(before), pidOf(after), bundleOf(after), record.pid);
  receipt["foreground_before"] = foregroundIdentity(before);
  receipt["foreground_after"] = foregroundIdentity(after);
  receipt["foreground_classification"] = classification;
  receipt["foreground_unchanged"] = classification == "unchanged";
  receipt["foreground_side_effect"] = classification == "target_focus_side_effect";
  receipt["commit_dispatched"] = true;
  receipt["retry_safe"] = false;
  if (classification == "target_focus_side_effect") {
    receipt["status"] = "dispatched_with_focus_side_effect";
    receipt["verified"] = false;
  }
}

// A written value that reads back otherwise: the whole receipt, with the failure beside it.
Json missedWriteAnswer(Desktop& screen, const TargetRecord& record, Json receipt) {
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

}  // namespace

Json act(OperationContext& context, const Json& request) {
  DesktopState& state = context.desktopState;
  std::string targetId;
  std::string snapshotId;
  if (std::optional<Json> refused = readTargetRequest(request, targetId, snapshotId)) return *refused;
  if (std::optional<Json> refused = checkSnapshotTarget(state, targetId, snapshotId)) return *refused;
  // Copied: retiring the snapshot empties the cache the record lives in.
  const TargetRecord record = state.targets.at(targetId);

  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;
  Clock& clock = screen.clock();
  const std::string rawVerb = request.contains("verb") && request["verb"].is_string()
                                  ? request["verb"].get<std::string>()
                                  : "auto";
  if (std::optional<Json> refused = checkDesktopUnchanged(state, screen, record, rawVerb)) return *refused;

  const Json* value = request.contains("value") ? &request["value"] : nullptr;
  std::string verb;
  if (std::optional<Json> refused = chooseVerb(screen, record, rawVerb, value, verb)) return *refused;
  const bool appScoped = !record.requiresFrontmost;

  // A dry run plans and leaves the snapshot current.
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

  // From here on the snapshot is spent, whatever happens.
  state.retireSnapshot();

  // The foreground before, then the two clock readings.
  std::optional<RunningApplication> before;
  if (appScoped) before = freshFrontmostApplication(screen);
  const MonotonicTime observationStart = clock.monotonicNow();
  const MonotonicTime actionStart = clock.monotonicNow();

  if (std::optional<Json> failed = performOnce(screen, record, verb, value)) return *failed;

  const double elapsedMs =
      std::chrono::duration<double, std::milli>(clock.monotonicNow() - actionStart).count();
  Json receipt{
      {"operation", "act"},        {"status", "dispatched"}, {"target_id", targetId},
      {"snapshot_id", snapshotId}, {"verb", verb},           {"elapsed_ms", elapsedMs},
      {"exactly_once", true},      {"app", record.appName},  {"bundle_id", record.bundleID},
      {"app_scoped", appScoped},   {"verified", false}};

  // A value is read back at once; presses and actions are never verified here.
  if (verb == "set") verifyWrittenValue(screen, record, value->get<std::string>(), receipt);
  // A value that does not read back as written is no success, whatever the foreground did:
  // the receipt stays whole, with the failure beside it.
  const bool writeMissed = verb == "set" && !receipt["verified"].get<bool>();

  if (appScoped) {
    reportForeground(screen, record, before, receipt);
    receipt["foreground_observation_elapsed_ns"] =
        static_cast<std::uint64_t>((clock.monotonicNow() - observationStart).count());
  }
  if (writeMissed) return missedWriteAnswer(screen, record, std::move(receipt));
  return ok(std::move(receipt));
}

}  // namespace orvanel::engine
