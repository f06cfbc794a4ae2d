// The rows of the observation family: what is on the desktop and on the screen.
#include <array>

#include "engine/core/socket_deadlines.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/periphery_operations.h"

namespace orvanel::engine {

// Supplies the fixed table that ties each observation request name to its handler, backend and
// doctor position; no handler is called here. Rows are built at compile time and share one type,
// Operation, so the array can deduce its length. Two rows carry more than the basic fields:
// ax_watch names its own deadline function, and capture goes through mutatingOperation, which ties
// its mutating status to the "output" member. The doctor positions do not follow the order of the
// rows, so moving a row leaves its position alone, and a new row needs a position of its own.
std::span<const Operation> observationOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "frontmost",
                .doctorPosition = 2,
                .backend = Backend::kAccessibility,
                .handler = frontmost},
      Operation{.name = "focused",
                .doctorPosition = 4,
                .backend = Backend::kAccessibility,
                .handler = focused},
      Operation{.name = "windows",
                .doctorPosition = 3,
                .backend = Backend::kAccessibility,
                .handler = windows},
      Operation{.name = "targets",
                .doctorPosition = 5,
                .backend = Backend::kAccessibility,
                .handler = targetsOperation},
      Operation{.name = "snapshot",
                .doctorPosition = 31,
                .backend = Backend::kAccessibility,
                .handler = unifiedSnapshot},
      // A capture written to a file changes the file system: that request is a mutation.
      mutatingOperation({.name = "capture",
                         .doctorPosition = 22,
                         .backend = Backend::kVision,
                         .handler = capture,
                         .mutatingOnlyWith = "output",
                         .writesCallerNamedFile = true}),
      Operation{.name = "read_text",
                .doctorPosition = 23,
                .backend = Backend::kVision,
                .handler = readText},
      Operation{.name = "read_barcodes",
                .doctorPosition = 52,
                .backend = Backend::kVision,
                .handler = readBarcodes},
      Operation{.name = "table",
                .doctorPosition = 39,
                .backend = Backend::kAccessibility,
                .handler = readTable},
      Operation{.name = "ax_watch",
                .doctorPosition = 40,
                .backend = Backend::kAccessibility,
                .handler = watchAccessibility,
                .deadline = watchDeadline},
      Operation{.name = "dialog_status",
                .doctorPosition = 37,
                .backend = Backend::kAccessibility,
                .handler = dialogStatus},
      Operation{.name = "app_list",
                .doctorPosition = 32,
                .backend = Backend::kAccessibility,
                .handler = appList},
      Operation{.name = "clipboard_read",
                .doctorPosition = 49,
                .backend = Backend::kAccessibility,
                .handler = clipboardRead},
      Operation{.name = "desktop_status",
                .doctorPosition = 59,
                .backend = Backend::kAccessibility,
                .handler = desktopStatus},
      Operation{.name = "tray", .doctorPosition = 61, .backend = Backend::kAccessibility, .handler = trayItems},
      Operation{.name = "notifications",
                .doctorPosition = 62,
                .backend = Backend::kAccessibility,
                .handler = notificationItems},
      Operation{.name = "hid_status",
                .doctorPosition = 63,
                .backend = Backend::kAccessibility,
                .handler = hidStatus},
      Operation{.name = "shortcut_list",
                .doctorPosition = 55,
                .backend = Backend::kAccessibility,
                .handler = shortcutList},
  };
  // The array converts to a span, which copies no rows and only points at them. This holds because
  // kRows is static: its storage lasts until the program ends, whereas a plain local array would
  // be gone when the function returns. The span also carries the length, so adding a row to the
  // table needs no count to be changed here.
  return kRows;
}

}  // namespace orvanel::engine
