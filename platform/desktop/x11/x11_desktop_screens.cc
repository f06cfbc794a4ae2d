// The screens calls of the X11 desktop: the window manager's client windows as the on-screen
// list, and the frames of every window that shows.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>
#include <map>

namespace orvanel::platform::x11 {

std::optional<std::vector<WindowEntry>> X11Desktop::windowList() {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return std::nullopt;
  std::map<ProcessId, std::string> names;
  std::vector<WindowEntry> entries;
  for (const ClientWindow& window : *clients) {
    // The on-screen list: minimized and unmapped windows are not on screen.
    if (window.hidden || !window.viewable) continue;
    WindowEntry entry;
    entry.windowId = static_cast<std::int64_t>(window.id);
    entry.pid = window.pid;
    entry.title = window.title;
    entry.app = window.wmClass;
    entry.layer = 0;
    entry.bounds = Json{{"X", window.frame.x},
                        {"Y", window.frame.y},
                        {"Width", window.frame.width},
                        {"Height", window.frame.height}};
    entries.push_back(std::move(entry));
  }
  if (accessibility_->joined) {
    // The owner's name as the running list gives it.
    for (const RunningApplication& record : collectApplications()) {
      if (record.name) names[record.pid] = *record.name;
    }
    for (WindowEntry& entry : entries) {
      if (!entry.pid) continue;
      const auto name = names.find(static_cast<ProcessId>(*entry.pid));
      if (name != names.end()) entry.app = name->second;
    }
  }
  return entries;
}

std::optional<std::vector<Rect>> X11Desktop::windowFrames() {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return std::nullopt;
  // Unmanaged windows are stacked above the managed ones; XQueryTree lists them bottom first.
  std::vector<Rect> frames = windows_->viewableUnmanagedWindows();
  std::reverse(frames.begin(), frames.end());
  for (const ClientWindow& window : *clients) {
    if (window.hidden || !window.viewable) continue;
    frames.push_back(window.frame);
  }
  return frames;
}

}  // namespace orvanel::platform::x11
