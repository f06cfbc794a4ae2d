// "audit_read": the redacted records of the audit log, newest last.
#include <algorithm>

#include "engine/audit/audit_log.h"
#include "engine/core/core_operations.h"

namespace orvanel::engine {

Json auditRead(OperationContext& context, const Json& request) {
  // Stands when the request is no object, or its "limit" is absent or not an integer.
  std::int64_t limit = 100;
  if (request.is_object()) {
    const auto it = request.find("limit");
    if (it != request.end() && it->is_number_unsigned()) {
      // The cap is applied before the cast, so a number beyond the int64_t range becomes 1000
      // rather than a negative one.
      limit = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1000));
    } else if (it != request.end() && it->is_number_integer()) {
      limit = it->get<std::int64_t>();
    }
  }
  return AuditLog::read(limit, context.environment, context.folders);
}

}  // namespace orvanel::engine
