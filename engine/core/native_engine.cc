// Request dispatch through the three levels of the operation table.
#include "engine/core/native_engine.h"

#include <unistd.h>

#include "engine/core/operation_table.h"
#include "engine/front/result_envelope.h"

namespace orvanel::engine {
namespace {

Json unknownOperation(const std::string& operation) {
  return failure("unknown_operation", "unsupported operation: " + operation);
}

}  // namespace

NativeEngine::~NativeEngine() {
  std::map<std::string, std::shared_ptr<CDPSession>> sessions;
  sessions.swap(cdpSessions);
  for (auto& [key, session] : sessions) session->close();
}

Json NativeEngine::dispatch(const Json& request) {
  std::string operation;
  if (request.is_object()) {
    const auto op = request.find("op");
    if (op != request.end() && op->is_string()) operation = op->get<std::string>();
  }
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

}  // namespace orvanel::engine
