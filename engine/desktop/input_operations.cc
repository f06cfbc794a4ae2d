// The rows of the input family: acting on targets and posting input events. All but
// "focus_input" are audited; focusing an input only prepares another operation, which
// leaves records of its own.
#include <array>

#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/input_focus.h"

namespace orvanel::engine {

std::span<const Operation> inputOperations() {
  static constexpr std::array kRows = {
      mutatingOperation(
          {.name = "act", .doctorPosition = 8, .backend = Backend::kAccessibility, .handler = act}),
      Operation{.name = "focus_input",
                .doctorPosition = 48,
                .backend = Backend::kAccessibility,
                .handler = focusInput,
                .mutating = true},
      mutatingOperation({.name = "type", .doctorPosition = 13, .backend = Backend::kAccessibility, .handler = typeText}),
      mutatingOperation({.name = "key", .doctorPosition = 14, .backend = Backend::kAccessibility, .handler = key}),
      mutatingOperation(
          {.name = "paste", .doctorPosition = 15, .backend = Backend::kAccessibility, .handler = paste}),
      mutatingOperation(
          {.name = "coordinate_click", .doctorPosition = 16, .backend = Backend::kAccessibility, .handler = coordinateClick}),
      mutatingOperation(
          {.name = "scroll", .doctorPosition = 17, .backend = Backend::kAccessibility, .handler = scroll}),
      mutatingOperation(
          {.name = "drag", .doctorPosition = 18, .backend = Backend::kAccessibility, .handler = drag}),
      mutatingOperation(
          {.name = "pointer_move", .doctorPosition = 41, .backend = Backend::kAccessibility, .handler = pointerMove}),
      mutatingOperation(
          {.name = "right_click", .doctorPosition = 43, .backend = Backend::kAccessibility, .handler = rightClick}),
      mutatingOperation(
          {.name = "double_click", .doctorPosition = 44, .backend = Backend::kAccessibility, .handler = doubleClick}),
      mutatingOperation(
          {.name = "mouse_button", .doctorPosition = 42, .backend = Backend::kAccessibility, .handler = mouseButton}),
      mutatingOperation({.name = "gesture",
                         .doctorPosition = 57,
                         .backend = Backend::kAccessibility,
                         .handler = advancedGesture}),
  };
  return kRows;
}

}  // namespace orvanel::engine
