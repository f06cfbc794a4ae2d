// The rows of the application, window and system family.
#include <array>

#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/periphery_operations.h"

namespace orvanel::engine {

std::span<const Operation> appWindowOperations() {
  static constexpr std::array kRows = {
      mutatingOperation({.name = "app_launch",
                         .doctorPosition = 33,
                         .backend = Backend::kProgram,
                         .handler = appLaunch,
                         .programs = {"/usr/bin/gtk-launch"}}),
      mutatingOperation({.name = "app_activate",
                         .doctorPosition = 34,
                         .backend = Backend::kAccessibility,
                         .handler = appActivate,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kActivation}),
      mutatingOperation(
          {.name = "app_quit", .doctorPosition = 35, .backend = Backend::kAccessibility, .handler = appQuit}),
      mutatingOperation({.name = "open_resource",
                         .verb = "open",
                         .doctorPosition = 36,
                         .backend = Backend::kAccessibility,
                         .handler = openResource,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "window_move",
                         .doctorPosition = 19,
                         .backend = Backend::kAccessibility,
                         .handler = windowMove,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kWindow}),
      mutatingOperation({.name = "window_resize",
                         .doctorPosition = 20,
                         .backend = Backend::kAccessibility,
                         .handler = windowResize,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kWindow}),
      mutatingOperation({.name = "window_tile",
                         .doctorPosition = 21,
                         .backend = Backend::kAccessibility,
                         .handler = windowTile,
                         .planStep = true,
                         .recordable = true,
                         .undo = UndoKind::kWindow}),
      mutatingOperation({.name = "dialog_action",
                         .doctorPosition = 38,
                         .backend = Backend::kAccessibility,
                         .handler = dialogAction,
                         .planStep = true,
                         .recordable = true}),
      mutatingOperation({.name = "clipboard_write",
                         .doctorPosition = 50,
                         .backend = Backend::kAccessibility,
                         .handler = clipboardWrite,
                         .undo = UndoKind::kClipboard}),
      mutatingOperation({.name = "clipboard_clear",
                         .doctorPosition = 51,
                         .backend = Backend::kAccessibility,
                         .handler = clipboardClear,
                         .undo = UndoKind::kClipboard}),
      mutatingOperation({.name = "notify",
                         .doctorPosition = 53,
                         .backend = Backend::kAccessibility,
                         .handler = deliverNotification}),
      mutatingOperation(
          {.name = "say", .doctorPosition = 54, .backend = Backend::kAccessibility, .handler = speak}),
      mutatingOperation({.name = "shortcut_run",
                         .doctorPosition = 56,
                         .backend = Backend::kAccessibility,
                         .handler = shortcutRun}),
      mutatingOperation({.name = "wallpaper_set",
                         .doctorPosition = 58,
                         .backend = Backend::kAccessibility,
                         .handler = wallpaperSet}),
      mutatingOperation({.name = "desktop_switch",
                         .doctorPosition = 60,
                         .backend = Backend::kAccessibility,
                         .handler = desktopSwitch,
                         .recordable = true}),
  };
  return kRows;
}

}  // namespace orvanel::engine
