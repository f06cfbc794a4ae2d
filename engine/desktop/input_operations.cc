// The rows of the input family: acting on targets and posting input events. All but
// "focus_input" are audited; focusing an input only prepares another operation, which
// leaves records of its own.
#include <array>

#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/input_focus.h"

namespace orvanel::engine {

// Supplies the input family's operation rows, each tying a request name to its handler and to the
// properties declared for it. Twelve rows are built by mutatingOperation; "focus_input" is written
// out as a plain Operation that sets `mutating` itself and is not recordable. "gesture" is the one
// row that does not set `planStep`, and only "type" and "paste" name an undo kind, kTyping for
// both. The handlers share the signature of a context and a request in, JSON out, so a new
// operation needs a handler of that form and a row here.
std::span<const Operation> inputOperations() {
  // The array is static because the returned span only points at it; a local array would be gone
  // when the function returns. Being constexpr, it is built at compile time, so every value in a
  // row must be a constant expression. Element type and length are deduced from the rows, which
  // must therefore all have the same type. The doctorPosition values are distinct and do not
  // follow the row order: 48 stands second, and 42 comes after 44.
  static constexpr std::array kRows = {
      mutatingOperation({.name = "act",
                         .doctorPosition = 8,
                         .backend = Backend::kAccessibility,
                         .handler = act,
                         .planStep = true,
                         .recordable = true}),
      Operation{.name = "focus_input",
                .doctorPosition = 48,
                .backend = Backend::kAccessibility,
                .handler = focusInput,
                .mutating = true,
                .planStep = true},
      mutatingOperation({.name = "type",
                         .doctorPosition = 13,
                         .backend = Backend::kAccessibility,
                         .handler = typeText,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kTyping}),
      mutatingOperation({.name = "key",
                         .doctorPosition = 14,
                         .backend = Backend::kAccessibility,
                         .handler = key,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "paste",
                         .doctorPosition = 15,
                         .backend = Backend::kAccessibility,
                         .handler = paste,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kTyping}),
      mutatingOperation({.name = "coordinate_click",
                         .doctorPosition = 16,
                         .backend = Backend::kAccessibility,
                         .handler = coordinateClick,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "scroll",
                         .doctorPosition = 17,
                         .backend = Backend::kAccessibility,
                         .handler = scroll,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "drag",
                         .doctorPosition = 18,
                         .backend = Backend::kAccessibility,
                         .handler = drag,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "pointer_move",
                         .doctorPosition = 41,
                         .backend = Backend::kAccessibility,
                         .handler = pointerMove,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "right_click",
                         .doctorPosition = 43,
                         .backend = Backend::kAccessibility,
                         .handler = rightClick,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "double_click",
                         .doctorPosition = 44,
                         .backend = Backend::kAccessibility,
                         .handler = doubleClick,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "mouse_button",
                         .doctorPosition = 42,
                         .backend = Backend::kAccessibility,
                         .handler = mouseButton,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "gesture",
                         .doctorPosition = 57,
                         .backend = Backend::kAccessibility,
                         .handler = advancedGesture,
                         .recordable = true}),
  };
  // The span borrows the rows and takes its length from the array, now 13, so adding a row needs
  // no change here. Callers get read-only access and may keep the span for as long as the program
  // runs.
  return kRows;
}

}  // namespace orvanel::engine
