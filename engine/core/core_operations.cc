// The rows of the engine's own operations.
#include "engine/core/core_operations.h"

#include <array>

namespace orvanel::engine {

// The span refers to static storage, so a caller may keep it, and the views in its rows, for the
// life of the program.
std::span<const Operation> coreOperations() {
  using enum platform::DesktopFacet;
  // It must stay static: the returned span does not own the rows and would dangle if they were
  // local to the call. Fields a row leaves out keep the defaults of Operation.
  static constexpr std::array kRows = {
      Operation{.name = "ping",
                .handler = ping,
                .standalone = true,
                .prompt = true,
                .instant = true},
      Operation{.name = "doctor",
                .handler = doctor,
                .desktop = {kAccessibility, kCapture},
                .prompt = true},
      Operation{.name = "route",
                .doctorPosition = 1,
                .handler = route,
                .standalone = true,
                .prompt = true},
      Operation{.name = "audit_read",
                .doctorPosition = 64,
                .backend = Backend::kAccessibility,
                .handler = auditRead,
                .standalone = true,
                .prompt = true},
  };
  return kRows;
}

}  // namespace orvanel::engine
