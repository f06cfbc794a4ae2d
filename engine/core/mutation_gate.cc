// The gate's decisions are pure functions of the request, the reply, the environment and
// a clock value, so they are tested without a desktop or a clock.
#include "engine/core/mutation_gate.h"

#include "base/json_members.h"
#include "engine/core/operation_registry.h"
#include "engine/core/uint64_value.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::uint64_t kHeartbeatFreshnessNs = 2'000'000'000;

}  // namespace

std::optional<Json> heartbeatRefusal(const Json& request, std::int64_t nowNs) {
  if (!jsonIsTrue(request, "benchmark_heartbeat_required")) return std::nullopt;
  const std::optional<std::uint64_t> heartbeat = uint64Member(request, "benchmark_heartbeat_wall_ns");
  if (!heartbeat) {
    return failure("stale_benchmark_heartbeat",
                   "the benchmark heartbeat is missing; pending mutation refused");
  }
  // A negative clock becomes 0 before the unsigned conversion, which would otherwise turn it into
  // a huge time.
  const std::uint64_t now = nowNs < 0 ? 0 : static_cast<std::uint64_t>(nowNs);
  // The future test must come first, because the unsigned subtraction would wrap for a heartbeat
  // later than now. With now at 10,000,000,000, a heartbeat of 8,000,000,000 is accepted and
  // 7,999,999,999 is refused.
  if (now < *heartbeat || now - *heartbeat > kHeartbeatFreshnessNs) {
    return failure("stale_benchmark_heartbeat",
                   "the benchmark heartbeat is stale after a host sleep, lock, clock change, or "
                   "harness stall");
  }
  return std::nullopt;
}

int testDelayMilliseconds(const Json& request, const Environment& environment) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != "1") return 0;
  const std::optional<std::int64_t> value = jsonSaturatedInteger(request, "test_delay_ms");
  // Values outside the range are dropped, not clamped: 5000 waits five seconds, 5001 does not wait
  // at all.
  return value && *value >= 1 && *value <= 5000 ? static_cast<int>(*value) : 0;
}

bool commitMayHaveBeenDispatched(const Operation& row, const Json& request, const Json& response) {
  if (response.is_object()) {
    const auto dispatched = response.find("commit_dispatched");
    // An explicit boolean outranks "ok", so a failed reply can still report that its effect was
    // sent. A value of another type is ignored and the rules below decide.
    if (dispatched != response.end() && dispatched->is_boolean()) return dispatched->get<bool>();
  }
  if (!isOk(response)) return false;
  return mayHaveEffect(row, request);
}

Json postCommitAuditFailure(const Operation& row, const Json& request, const Json& response) {
  Json reply = failure("post_commit_audit_unavailable",
                       "operation completed, but its result receipt could not be persisted; do "
                       "not retry");
  // Stays false even when "commit_dispatched" is false, since the handler has already run by the
  // time this reply is built.
  reply["retry_safe"] = false;
  reply["commit_dispatched"] = commitMayHaveBeenDispatched(row, request, response);
  reply["operation_response"] = response;
  return reply;
}

Json auditIntentFailure(const std::string& reason) {
  return failure("audit_unavailable", "local audit intent could not be persisted; write refused" +
                                          (reason.empty() ? "" : ": " + reason));
}

}  // namespace orvanel::engine
