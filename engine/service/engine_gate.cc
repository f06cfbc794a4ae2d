// The hand-over of one operation to the main thread and back.
#include "engine/service/engine_gate.h"

#include <exception>
#include <optional>

#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json EngineGate::dispatch(const Json& request) {
  std::unique_lock held(lock_, std::try_to_lock);
  if (!held.owns_lock()) {
    return failure("service_busy",
                   "another local Orvanel operation is still in progress; retry later");
  }
  std::optional<Json> response;
  executor_.runSynchronously([&] {
    try {
      response = engine_.dispatch(request);
    } catch (const std::exception&) {
      // A handler that throws leaves no reply; the caller is told below.
    }
  });
  if (!response) {
    return failure("service_unavailable", "main-thread native dispatch returned no response");
  }
  return std::move(*response);
}

}  // namespace orvanel::engine
