// The rows of the bounded waits that observe the desktop.
#include "engine/desktop/wait_operations.h"

#include <array>

#include "engine/core/socket_deadlines.h"

namespace orvanel::engine {

std::span<const Operation> waitOperations() {
  using enum platform::DesktopFacet;
  static constexpr std::array kRows = {
      Operation{.name = "settle",
                .doctorPosition = 6,
                .backend = Backend::kAccessibility,
                .handler = settle,
                .desktop = {kWorkspace, kAccessibility, kScreens},
                .deadline = settleDeadline},
      Operation{.name = "await_target",
                .doctorPosition = 7,
                .backend = Backend::kAccessibility,
                .handler = awaitTarget,
                .desktop = {kWorkspace, kAccessibility, kScreens}},
      Operation{.name = "wait",
                .doctorPosition = 46,
                .backend = Backend::kAccessibility,
                .handler = waitForState,
                .desktop = {kWorkspace, kScreens, kCapture},
                .planStep = true,
                .recordable = true,
                .deadline = waitDeadline},
      mutatingOperation({.name = "click_text",
                         .doctorPosition = 45,
                         .backend = Backend::kAccessibility,
                         .handler = clickText,
                         .desktop = {kWorkspace, kAccessibility, kInput, kScreens, kCapture},
                         .planStep = true,
                         .recordable = true,
                         .deadline = waitDeadline}),
  };
  return kRows;
}

}  // namespace orvanel::engine
