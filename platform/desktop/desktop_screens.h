// DesktopScreens: the displays and the window server's list of the windows on them. One
// facet of Desktop (desktop.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/window_capture_area.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform {

// One raw entry of the window server's on-screen list. Each field is absent when the
// window server's entry lacks it or holds a value of another type.
struct WindowEntry {
  std::optional<std::int64_t> windowId;
  std::optional<std::int64_t> pid;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::int64_t> layer;
  // The bounds dictionary exactly as the window server gives it.
  std::optional<Json> bounds;
};

class DesktopScreens {
 public:
  virtual ~DesktopScreens() = default;

  // The window server's on-screen list, front to back; nothing when the window server
  // returns no list.
  virtual std::optional<std::vector<WindowEntry>> windowList() = 0;
  // The frames of the windows on screen in global points, front to back: where two overlap,
  // the one listed first is seen there. Nothing when the window server returns no list.
  // This default gives the bounds of windowList()'s entries, leaving out those without
  // usable bounds (windowBoundsRect); a backend that sees windows its list leaves out
  // (menus, tooltips) or can answer without the rest of each entry overrides it.
  virtual std::optional<std::vector<Rect>> windowFrames() {
    const std::optional<std::vector<WindowEntry>> list = windowList();
    if (!list) return std::nullopt;
    std::vector<Rect> frames;
    for (const WindowEntry& entry : *list) {
      if (!entry.bounds) continue;
      if (const std::optional<Rect> frame = windowBoundsRect(*entry.bounds)) frames.push_back(*frame);
    }
    return frames;
  }
  // The displays' bounds, the main display first.
  virtual std::vector<Rect> activeDisplays() = 0;
  // A stable identifier of each display of activeDisplays(), in the same order.
  virtual std::vector<std::uint32_t> activeDisplayIdentifiers() = 0;
  // The main display's visible area (without menu bar, dock or panels) in desktop
  // coordinates; nothing when the backend cannot tell (callers then use the main display's
  // bounds) or there is no main display.
  virtual std::optional<Rect> mainDisplayWorkArea() = 0;

  // The main display's bounds (the first of activeDisplays()); nothing without a display.
  std::optional<Rect> mainDisplayBounds() {
    const std::vector<Rect> all = activeDisplays();
    if (all.empty()) return std::nullopt;
    return all.front();
  }
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class ScreensForwarder : public Base {
 public:
  using Base::Base;

  std::optional<std::vector<WindowEntry>> windowList() override {
    const auto call = this->enterCall(DesktopFacet::kScreens);
    return call.desktop().windowList();
  }
  std::optional<std::vector<Rect>> windowFrames() override {
    const auto call = this->enterCall(DesktopFacet::kScreens);
    return call.desktop().windowFrames();
  }
  std::vector<Rect> activeDisplays() override {
    const auto call = this->enterCall(DesktopFacet::kScreens);
    return call.desktop().activeDisplays();
  }
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    const auto call = this->enterCall(DesktopFacet::kScreens);
    return call.desktop().activeDisplayIdentifiers();
  }
  std::optional<Rect> mainDisplayWorkArea() override {
    const auto call = this->enterCall(DesktopFacet::kScreens);
    return call.desktop().mainDisplayWorkArea();
  }
};

// This facet of NoDesktop (no_desktop.h): no window list, no window frames and no displays.
template <typename Base>
class NoScreens : public Base {
 public:
  using Base::Base;

  std::optional<std::vector<WindowEntry>> windowList() override { return std::nullopt; }
  std::optional<std::vector<Rect>> windowFrames() override { return std::nullopt; }
  std::vector<Rect> activeDisplays() override { return {}; }
  std::vector<std::uint32_t> activeDisplayIdentifiers() override { return {}; }
  std::optional<Rect> mainDisplayWorkArea() override { return std::nullopt; }
};

}  // namespace orvanel::platform
