// "ping": the engine answers, with the id of the process that answered.
#include <unistd.h>

#include "engine/core/core_operations.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json ping(OperationContext& /*context*/, const Json& /*request*/) {
  return ok(Json{{"operation", "ping"}, {"pid", static_cast<std::int64_t>(::getpid())}});
}

}  // namespace orvanel::engine
