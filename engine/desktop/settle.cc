// "settle": polls fresh compact target collections until the semantic fingerprint has stayed
// the same, and the application has not said it is busy, for a quiet period, while the
// process and its bound window stay the same. It proves stability only, never a task.
#include <algorithm>

#include "base/json_members.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/wait_operations.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

struct SettlePeriods {
  std::int64_t quietMs;
  std::int64_t timeoutMs;
  std::int64_t pollMs;
};

SettlePeriods settlePeriods(const Json& request) {
  SettlePeriods periods{};
  periods.quietMs = std::min<std::int64_t>(std::max<std::int64_t>(wholeNumberOption(request, "quiet_ms").value_or(250), 50), 5000);
  periods.timeoutMs = std::max<std::int64_t>(std::min<std::int64_t>(wholeNumberOption(request, "timeout_ms").value_or(5000), 15000), 50);
  periods.pollMs = std::min<std::int64_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(wholeNumberOption(request, "poll_ms").value_or(50), 10), periods.quietMs), 500);
  return periods;
}

const char* settleMessage(std::string_view code) {
  if (code == "settle_coverage_incomplete") return "the bounded Accessibility observation omitted children; increase max_nodes";
  if (code == "settle_window_unavailable") return "the selected application exposes no focused window to bind";
  if (code == "settle_pid_mismatch") return "the selected application PID does not match the requested PID";
  if (code == "settle_pid_changed") return "the selected application process changed while settling";
  if (code == "settle_window_changed") return "the focused window changed while settling";
  return "the bound UI did not remain quiet before the bounded timeout";
}

}  // namespace

Json settle(OperationContext& context, const Json& request) {
  DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  SettleProbe probe;
  probe.collect = [&context, &request](const std::optional<std::string>& baseline) {
    // The request is read again for every poll.
    TargetCollectionOptions options = targetCollectionOptions(request);
    options.compact = true;
    options.since = baseline;
    return collectTargets(context, options);
  };
  probe.busy = [&desktop](std::int64_t pid) {
    return axBool(desktop, desktop.applicationElement(static_cast<ProcessId>(pid)), "AXBusy");
  };
  return settleWith(request, desktop.clock(), probe);
}

Json settleWith(const Json& request, Clock& clock, const SettleProbe& probe) {
  const SettlePeriods periods = settlePeriods(request);
  const std::optional<std::int64_t> requestedPid = wholeNumberOption(request, "pid");
  if (requestedPid && *requestedPid < 1) {
    return failure("invalid_request", "settle pid must be a positive process identifier");
  }

  const MonotonicTime started = clock.monotonicNow();
  const MonotonicTime deadline = started + std::chrono::milliseconds(periods.timeoutMs);
  const Duration quiet = std::chrono::milliseconds(periods.quietMs);
  std::int64_t polls = 0;
  Json last;
  std::optional<std::string> baseline;
  std::optional<std::string> fingerprint;
  std::optional<std::string> previousToken;
  std::optional<std::int64_t> previousPid;
  MonotonicTime quietSince{};

  auto settleFailure = [&](const char* code) {
    Json reply = last.is_object() ? last : Json::object();
    reply["ok"] = false;
    reply["protocol"] = kLocalProtocol;
    reply["operation"] = "settle";
    std::string status = code;
    for (std::size_t at; (at = status.find("settle_")) != std::string::npos;) status.erase(at, 7);
    reply["status"] = status;
    reply["error"] = Json{{"code", code}, {"message", settleMessage(code)}};
    reply["polls"] = polls;
    reply["elapsed_ms"] = std::chrono::duration<double, std::milli>(clock.monotonicNow() - started).count();
    reply["quiet_ms"] = periods.quietMs;
    reply["poll_ms"] = periods.pollMs;
    reply["stabilization_only"] = true;
    reply["task_postcondition"] = false;
    return reply;
  };

  while (clock.monotonicNow() < deadline) {
    Json observation = probe.collect(baseline);
    if (!isOk(observation)) return observation;
    last = std::move(observation);
    ++polls;
    if (jsonString(last, "coverage") != "complete") return settleFailure("settle_coverage_incomplete");
    const std::optional<std::int64_t> pid = jsonWholeNumber(last, "pid");
    const std::optional<std::string> token = jsonString(last, "focused_window_token");
    const std::optional<std::string> currentFingerprint = jsonString(last, "semantic_fingerprint");
    const std::optional<std::string> snapshotId = jsonString(last, "snapshot_id");
    if (!pid || !token || token->empty() || !currentFingerprint || !snapshotId) {
      return settleFailure("settle_window_unavailable");
    }
    baseline = snapshotId;
    if (requestedPid && *pid != *requestedPid) return settleFailure("settle_pid_mismatch");
    if (previousPid && *pid != *previousPid) return settleFailure("settle_pid_changed");
    if (previousToken && *token != *previousToken) return settleFailure("settle_window_changed");

    // An unreadable AXBusy is not busy; a busy application restarts the quiet run.
    const std::optional<bool> busy = probe.busy(*pid);
    const MonotonicTime now = clock.monotonicNow();
    if (!fingerprint || *fingerprint != *currentFingerprint || busy.value_or(false)) {
      fingerprint = currentFingerprint;
      quietSince = now;
    } else if (now - quietSince >= quiet) {
      last["operation"] = "settle";
      last["status"] = "stable";
      last["polls"] = polls;
      last["elapsed_ms"] = std::chrono::duration<double, std::milli>(now - started).count();
      last["quiet_ms"] = periods.quietMs;
      last["poll_ms"] = periods.pollMs;
      last["pid_bound"] = true;
      last["window_bound"] = true;
      last["ax_busy_exposed"] = busy.has_value();
      last["ax_busy"] = busy ? Json(*busy) : Json(nullptr);
      last["stabilization_only"] = true;
      last["task_postcondition"] = false;
      return last;
    }
    if (now < deadline) {
      clock.sleepFor(std::min<Duration>(deadline - now, std::chrono::milliseconds(periods.pollMs)));
    }
    previousPid = pid;
    previousToken = token;
  }
  return settleFailure("settle_timeout");
}

}  // namespace orvanel::engine
