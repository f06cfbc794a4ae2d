// The gate's decisions are pure functions of the request, the reply, the environment and
// a clock value, so they are tested without a desktop or a clock.
#include "engine/core/mutation_gate.h"

#include <array>

#include "engine/core/uint64_value.h"
#include "engine/front/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::array<std::string_view, 42> kMutatingOperations = {
    "file_copy",      "file_move",        "file_trash",       "act",
    "type",           "key",              "paste",            "message_send",
    "coordinate_click", "scroll",         "drag",             "window_move",
    "window_resize",  "window_tile",      "web_eval",         "web_act",
    "web_profile_start", "web_profile_stop", "app_launch",    "app_activate",
    "app_quit",       "open_resource",    "dialog_action",    "pointer_move",
    "mouse_button",   "right_click",      "double_click",     "click_text",
    "clipboard_write", "clipboard_clear", "input_plan",       "focus_input",
    "notify",         "say",              "shortcut_run",     "gesture",
    "wallpaper_set",  "desktop_switch",   "trajectory_replay", "undo",
    "effect_trace",   "profile_run"};

constexpr std::uint64_t kHeartbeatFreshnessNs = 2'000'000'000;

bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool isMutatingOperation(std::string_view operation) {
  for (std::string_view name : kMutatingOperations) {
    if (name == operation) return true;
  }
  return false;
}

std::optional<Json> heartbeatRefusal(const Json& request, std::int64_t nowNs) {
  if (!isTrue(request, "benchmark_heartbeat_required")) return std::nullopt;
  const std::optional<std::uint64_t> heartbeat = uint64Member(request, "benchmark_heartbeat_wall_ns");
  if (!heartbeat) {
    return failure("stale_benchmark_heartbeat",
                   "the benchmark heartbeat is missing; pending mutation refused");
  }
  const std::uint64_t now = nowNs < 0 ? 0 : static_cast<std::uint64_t>(nowNs);
  if (now < *heartbeat || now - *heartbeat > kHeartbeatFreshnessNs) {
    return failure("stale_benchmark_heartbeat",
                   "the benchmark heartbeat is stale after a host sleep, lock, clock change, or "
                   "harness stall");
  }
  return std::nullopt;
}

int testDelayMilliseconds(const Json& request, const Environment& environment) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != "1" || !request.is_object()) return 0;
  const auto it = request.find("test_delay_ms");
  if (it == request.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t value = it->get<std::uint64_t>();
    return value >= 1 && value <= 5000 ? static_cast<int>(value) : 0;
  }
  const std::int64_t value = it->get<std::int64_t>();
  return value >= 1 && value <= 5000 ? static_cast<int>(value) : 0;
}

bool commitMayHaveBeenDispatched(std::string_view operation, const Json& request,
                                 const Json& response) {
  if (response.is_object()) {
    const auto dispatched = response.find("commit_dispatched");
    if (dispatched != response.end() && dispatched->is_boolean()) return dispatched->get<bool>();
  }
  if (!isOk(response)) return false;
  if (isTrue(request, "dry_run")) return false;
  if (operation == "web_eval") return isTrue(request, "allow_side_effects");
  return true;
}

Json postCommitAuditFailure(std::string_view operation, const Json& request, const Json& response) {
  Json reply = failure("post_commit_audit_unavailable",
                       "operation completed, but its result receipt could not be persisted; do "
                       "not retry");
  reply["retry_safe"] = false;
  reply["commit_dispatched"] = commitMayHaveBeenDispatched(operation, request, response);
  reply["operation_response"] = response;
  return reply;
}

Json auditIntentFailure() {
  return failure("audit_unavailable", "local audit intent could not be persisted; write refused");
}

}  // namespace orvanel::engine
