// The rows of the engine's own operations.
#include "engine/core/core_operations.h"

#include <array>

namespace orvanel::engine {

std::span<const Operation> coreOperations() {
  using enum platform::DesktopFacet;
  static constexpr std::array kRows = {
      Operation{.name = "ping", .handler = ping, .standalone = true},
      Operation{.name = "doctor", .handler = doctor, .desktop = {kAccessibility, kCapture}},
      Operation{.name = "route", .doctorPosition = 1, .handler = route, .standalone = true},
      Operation{.name = "audit_read",
                .doctorPosition = 64,
                .backend = Backend::kAccessibility,
                .handler = auditRead,
                .standalone = true},
  };
  return kRows;
}

}  // namespace orvanel::engine
