// The rows of the bounded waits that observe the desktop.
#include "engine/desktop/wait_operations.h"

#include <array>

#include "engine/core/socket_deadlines.h"

namespace orvanel::engine {

std::span<const Operation> waitOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "settle",
                .doctorPosition = 6,
                .backend = Backend::kAccessibility,
                .handler = settle,
                .deadline = settleDeadline},
      Operation{.name = "await_target",
                .doctorPosition = 7,
                .backend = Backend::kAccessibility,
                .handler = awaitTarget},
      Operation{.name = "wait",
                .doctorPosition = 46,
                .backend = Backend::kAccessibility,
                .handler = waitForState,
                .planStep = true,
                .recordable = true,
                .deadline = waitDeadline},
      mutatingOperation({.name = "click_text",
                         .doctorPosition = 45,
                         .backend = Backend::kAccessibility,
                         .handler = clickText,
                         .planStep = true,
                         .recordable = true,
                         .deadline = waitDeadline}),
  };
  return kRows;
}

}  // namespace orvanel::engine
