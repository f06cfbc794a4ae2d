// The rows of the engine's own operations.
#include "engine/core/core_operations.h"

#include <array>

namespace orvanel::engine {

std::span<const Operation> coreOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "ping", .handler = ping},
      Operation{.name = "doctor", .handler = doctor},
      Operation{.name = "route", .doctorPosition = 1, .handler = route},
      Operation{.name = "audit_read",
                .doctorPosition = 64,
                .backend = Backend::kAccessibility,
                .handler = auditRead},
  };
  return kRows;
}

}  // namespace orvanel::engine
