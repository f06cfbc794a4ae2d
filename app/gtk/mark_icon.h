// The app's mark for the status item: the PNG resource scaled to fit the tray's 20 × 18
// pixels with its aspect kept, as the tray protocol carries icons.
#pragma once

#include <optional>
#include <string>

#include "app/gtk/status_notifier_item.h"

namespace orvanel::app::gtk {

inline constexpr int kMarkWidth = 20;
inline constexpr int kMarkHeight = 18;

// The mark at `path` (a PNG), or none when it does not load.
std::optional<IconPixmap> loadMark(const std::string& path);

}  // namespace orvanel::app::gtk
