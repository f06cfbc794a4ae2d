// The capture calls of the X11 desktop: the screen from the window server
// (x11_window_server.h), one window from its XComposite pixmap (x11_window_capture.h), and
// screen streams (x11_screen_stream.h).
#include "platform/desktop/window_capture_area.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_screen_stream.h"

namespace orvanel::platform::x11 {

bool X11Desktop::screenCaptureAllowed() {
  const std::optional<RgbaImage> probe = windows_->capture(Rect{0, 0, 1, 1});
  return probe.has_value();
}

std::optional<RgbaImage> X11Desktop::captureWindow(std::int64_t windowId) {
  RgbaImage picture;
  if (!captureWindowInto(windowId, picture)) return std::nullopt;
  return picture;
}

bool X11Desktop::captureWindowInto(std::int64_t windowId, RgbaImage& picture) {
  const std::optional<std::vector<WindowEntry>> entries = windowList();
  if (!entries) return false;
  for (const WindowEntry& entry : *entries) {
    if (entry.windowId != windowId || !entry.bounds) continue;
    const std::optional<Rect> bounds = windowCaptureArea(*entry.bounds);
    if (!bounds) return false;
    // The window's own pixels where the server keeps them off screen, else what the screen
    // shows inside its bounds.
    if (!windowCaptureTried_) {
      windowCaptureTried_ = true;
      windowCapture_ = X11WindowCapture::open(displayName_);
    }
    if (windowCapture_ && windowCapture_->captureInto(static_cast<std::uint64_t>(windowId), picture)) return true;
    std::optional<RgbaImage> screen = captureScreen(*bounds);
    if (!screen) return false;
    picture = std::move(*screen);
    return true;
  }
  return false;
}

std::vector<StreamDisplay> X11Desktop::streamDisplays() {
  const std::vector<Rect> bounds = windows_->displayBounds();
  const std::vector<std::uint32_t> ids = windows_->displayIdentifiers();
  std::vector<StreamDisplay> displays;
  for (std::size_t i = 0; i < bounds.size() && i < ids.size(); ++i)
    displays.push_back(StreamDisplay{ids[i], bounds[i], 1.0});
  return displays;
}

Result<std::unique_ptr<ScreenStream>> X11Desktop::openScreenStream(
    const ScreenStreamSettings& settings, ScreenStreamHandlers handlers) {
  for (const StreamDisplay& display : streamDisplays()) {
    if (display.id == settings.display)
      return X11ScreenStream::open(displayName_, display.bounds, settings, std::move(handlers));
  }
  return Error{"no display " + std::to_string(settings.display)};
}

std::shared_ptr<ScreenStreamSource> X11Desktop::screenStreamSource() {
  return std::make_shared<X11ScreenStreamSource>(displayName_);
}

}  // namespace orvanel::platform::x11
