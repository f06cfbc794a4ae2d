// A desktop that only has displays and a screen: it records every capture it is asked for
// and answers with a tiny picture of a chosen size, so limits can be tested without
// allocating the pictures they guard against. Every other call answers as no desktop does.
#pragma once

#include <vector>

#include "platform/desktop/desktop_wrapper.h"
#include "platform/desktop/no_desktop.h"
#include "base/clock.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine::testing {

// Holds the desktop the fake forwards to, so that it exists before the wrapper.
struct CaptureDesktopFakeInner {
  platform::NoDesktop none;
};

class CaptureDesktopFake final : private CaptureDesktopFakeInner, public platform::DesktopWrapper {
 public:
  CaptureDesktopFake() : DesktopWrapper(none) {}

  std::vector<platform::Rect> displays;
  std::vector<platform::Rect> captured;
  // The window ids of every window capture asked for.
  std::vector<std::int64_t> capturedWindows;
  // The picture every capture answers; none means "no image". Its size need not match.
  std::optional<platform::RgbaImage> picture = platform::RgbaImage{1, 1, {0, 0, 0, 255}};

  bool accessibilityTrusted() override { return true; }
  bool screenCaptureAllowed() override { return true; }
  std::vector<platform::Rect> activeDisplays() override { return displays; }
  // Numbered 1, 2, … in order.
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < displays.size(); ++i) {
      ids.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return ids;
  }
  std::optional<platform::Rect> mainDisplayWorkArea() override { return mainDisplayBounds(); }
  std::optional<platform::RgbaImage> captureScreen(const platform::Rect& area) override {
    captured.push_back(area);
    return picture;
  }
  // A window capture answers the same picture.
  bool windowCaptureAvailable() override { return true; }
  std::optional<platform::RgbaImage> captureWindow(std::int64_t windowId) override {
    capturedWindows.push_back(windowId);
    return picture;
  }
  // Its displays are listed for streams at scale 1, but it streams nothing.
  std::vector<platform::StreamDisplay> streamDisplays() override {
    std::vector<platform::StreamDisplay> listed;
    for (std::size_t i = 0; i < displays.size(); ++i)
      listed.push_back({static_cast<std::uint32_t>(i + 1), displays[i], 1.0});
    return listed;
  }
  Result<std::unique_ptr<platform::ScreenStream>> openScreenStream(
      const platform::ScreenStreamSettings&, platform::ScreenStreamHandlers) override {
    return Error{"the capture fake has no screen stream"};
  }
  std::shared_ptr<platform::ScreenStreamSource> screenStreamSource() override {
    return std::make_shared<platform::NoScreenStreamSource>();
  }
};

}  // namespace orvanel::engine::testing
