// Request dispatch: the mutation gate around the three levels of the operation table.
#include "engine/core/native_engine.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/environment.h"
#include "engine/audit/audit_log.h"
#include "engine/core/mutation_gate.h"
#include "engine/core/operation_table.h"
#include "engine/front/result_envelope.h"

namespace orvanel::engine {
namespace {

Json unknownOperation(const std::string& operation) {
  return failure("unknown_operation", "unsupported operation: " + operation);
}

// Uses the system clock, not a steady one, because the result is compared with a wall-clock time
// carried in the request.
std::int64_t wallClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

NativeEngine::~NativeEngine() {
  // The sessions move to a local map, so the loop does not depend on the member while close()
  // runs. Each session is closed even if another owner still holds its pointer.
  std::map<std::string, std::shared_ptr<CDPSession>> sessions;
  sessions.swap(cdpSessions);
  for (auto& [key, session] : sessions) session->close();
}

Json NativeEngine::dispatch(const Json& request) {
  std::string operation;
  bool skipHistory = false;
  // A request that is not an object leaves the operation name empty and history on, and goes
  // through the same path as any other.
  if (request.is_object()) {
    const auto op = request.find("op");
    if (op != request.end() && op->is_string()) operation = op->get<std::string>();
    const auto skip = request.find("_skip_history");
    skipHistory = skip != request.end() && skip->is_boolean() && skip->get<bool>();
  }
  std::optional<Json> inverse;
  // The inverse is prepared before the handler runs, while the state it has to restore is still
  // there. It is pushed only after a reply with "ok" true.
  if (!skipHistory) inverse = prepareUndo(request);

  const Environment environment = currentEnvironment();
  // The delay precedes the heartbeat check, so it ages the heartbeat: one 1.5 s old on arrival
  // with a "test_delay_ms" of 1000 is about 2.5 s old when checked, and is refused.
  if (const int delay = testDelayMilliseconds(request, environment); delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }

  const bool mutating = isMutatingOperation(operation);
  Json audited;
  if (mutating) {
    if (std::optional<Json> refusal = heartbeatRefusal(request, wallClockNanoseconds())) {
      return *refusal;
    }
    // Built once before the handler and used for both records, so they describe the same target
    // even if the handler changes the target cache.
    audited = auditCopy(operation, request);
    if (!AuditLog::append(audited, Json::object(), "intent", environment)) {
      return auditIntentFailure();
    }
  }

  Json response = runOperation(operation, request);

  // History is updated before the result record is written, so a run whose record then fails can
  // still be undone. "_skip_history" holds back only the inverse, not this call to the trajectory
  // hook.
  if (isOk(response)) {
    recordSuccessfulOperation(request);
    if (inverse) pushUndo(*inverse);
  }
  if (mutating && !AuditLog::append(audited, response, "result", currentEnvironment())) {
    return postCommitAuditFailure(operation, request, response);
  }
  return response;
}

// A target that is not in the cache leaves the copy as the request was; a cached one overwrites
// any "app" or "bundle_id" the caller sent.
Json NativeEngine::auditCopy(const std::string& operation, const Json& request) const {
  Json copy = request;
  if (operation != "act" || !request.is_object()) return copy;
  const auto id = request.find("target_id");
  if (id == request.end() || !id->is_string()) return copy;
  const auto target = targets.find(id->get<std::string>());
  if (target == targets.end()) return copy;
  copy["app"] = target->second.appName;
  copy["bundle_id"] = target->second.bundleID;
  return copy;
}

// The tables are tried in order, first level, advanced, then reliability, so a name present in two
// of them is served by the earlier one.
Json NativeEngine::runOperation(const std::string& operation, const Json& request) {
  const auto& table = OperationTable::firstLevel();
  if (const auto it = table.find(operation); it != table.end()) {
    return (this->*(it->second))(request);
  }
  return dispatchAdvanced(operation, request);
}

Json NativeEngine::dispatchAdvanced(const std::string& operation, const Json& request) {
  const auto& table = OperationTable::advanced();
  if (const auto it = table.find(operation); it != table.end()) {
    return (this->*(it->second))(request);
  }
  if (OperationTable::isReliabilityOperation(operation)) {
    return dispatchReliability(operation, request);
  }
  return unknownOperation(operation);
}

Json NativeEngine::dispatchReliability(const std::string& operation, const Json& request) {
  const auto& table = OperationTable::reliability();
  if (const auto it = table.find(operation); it != table.end()) {
    return (this->*(it->second))(request);
  }
  return unknownOperation(operation);
}

Json NativeEngine::ping(const Json& /*request*/) {
  return ok(Json{{"operation", "ping"}, {"pid", static_cast<std::int64_t>(::getpid())}});
}

Json NativeEngine::auditRead(const Json& request) {
  std::int64_t limit = 100;
  if (request.is_object()) {
    const auto it = request.find("limit");
    // The unsigned case comes first and is capped before the cast, because a value beyond the
    // signed range would turn negative: 18446744073709551615 becomes 1000. A limit that is no
    // integer, such as "5" or 5.0, keeps the default of 100.
    if (it != request.end() && it->is_number_unsigned()) {
      limit = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1000));
    } else if (it != request.end() && it->is_number_integer()) {
      limit = it->get<std::int64_t>();
    }
  }
  return AuditLog::read(limit, currentEnvironment());
}

}  // namespace orvanel::engine
