// StatusItem and StatusMenuEntry: what a desktop's tray shows outside application windows
// (on Linux the StatusNotifierItems a watcher has registered, their menus through
// com.canonical.dbusmenu), as the workspace facet (desktop_workspace.h) answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/process_id.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// One item of the tray.
struct StatusItem {
  // Names the item for openStatusItemMenu while it stays registered (on Linux the watcher's
  // own entry: the owner's bus name, with the item's object path when it gave one).
  std::string id;
  // The item's title; empty when it gives none.
  std::string title;
  // The name of its icon in the icon theme; empty when it draws a picture instead.
  std::string iconName;
  // The picture it draws when it names no icon: the largest it offers, as 8-bit RGBA.
  std::optional<RgbaImage> iconPixmap;
  // The process that owns the item, when the desktop can tell.
  std::optional<ProcessId> pid;
};

// One entry of an item's menu, as the item shows it now. Separators and hidden entries are
// left out.
struct StatusMenuEntry {
  // The item's own number for the entry.
  std::int32_t id = 0;
  // The label without its mnemonic marks ("_Quit" reads "Quit").
  std::string label;
  bool enabled = true;
  // A check box or radio entry's state; none for a plain entry.
  std::optional<bool> checked;
  // A submenu's entries.
  std::vector<StatusMenuEntry> children;
};

}  // namespace orvanel::platform
