// The hand-over of one operation to the main thread and back.
#include "engine/service/engine_gate.h"

#include <unistd.h>

#include <exception>
#include <optional>

#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

bool isPing(const Json& request) {
  const Json* op = jsonMember(request, "op");
  return op != nullptr && op->is_string() && op->get_ref<const std::string&>() == "ping";
}

// The reply of the engine's own "ping", made without the engine.
Json pingReply() {
  return ok(Json{{"operation", "ping"}, {"pid", static_cast<std::int64_t>(::getpid())}});
}

}  // namespace

bool EngineGate::runningOperationOverran() {
  const std::uint64_t overrunAt = overrunAt_.load();
  return overrunAt != 0 && clock_.uptimeNanoseconds() >= overrunAt;
}

Json EngineGate::dispatch(const Json& request) {
  std::unique_lock held(lock_, std::try_to_lock);
  if (!held.owns_lock() || closed_) {
    if (isPing(request) && runningOperationOverran()) return pingReply();
    return failure("service_busy",
                   "another local Orvanel operation is still in progress; retry later");
  }
  overrunAt_ = clock_.uptimeNanoseconds() +
               static_cast<std::uint64_t>(LocalSocket::clientDeadlineSeconds(request)) *
                   kNanosecondsPerSecond;
  std::optional<Json> response;
  executor_.runSynchronously([&] {
    try {
      response = engine_.dispatch(request);
    } catch (const std::exception&) {
      // A handler that throws leaves no reply; the caller is told below.
    }
  });
  overrunAt_ = 0;
  if (!response) {
    return failure("service_unavailable", "main-thread native dispatch returned no response");
  }
  return std::move(*response);
}

bool EngineGate::close(std::chrono::milliseconds grace) {
  closed_ = true;
  std::unique_lock drained(lock_, grace);
  return drained.owns_lock();
}

}  // namespace orvanel::engine
