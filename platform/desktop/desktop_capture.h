// DesktopCapture: pictures of the screen and of single windows, and streams of a display.
// One facet of Desktop (desktop.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/screen_stream.h"
#include "platform/geometry/geometry.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

class DesktopCapture {
 public:
  virtual ~DesktopCapture() = default;

  // The permission, asked without prompting.
  virtual bool screenCaptureAllowed() = 0;

  // The composite picture of the on-screen windows inside an integral rectangle of global
  // points, at one pixel per point, as 8-bit RGBA; pixels outside every display are
  // transparent black. Nothing when the window server returns no image. The picture may
  // be larger than asked for when the window server misbehaves (callers check it).
  virtual std::optional<RgbaImage> captureScreen(const Rect& area) = 0;

  // Window capture. Whether this backend can capture single windows at all.
  virtual bool windowCaptureAvailable() = 0;
  // The pixels of the entry of windowList() with this window id, as 8-bit RGBA at one pixel
  // per point like captureScreen; nothing when there is no such on-screen window or no image.
  virtual std::optional<RgbaImage> captureWindow(std::int64_t windowId) = 0;
  // The same picture as captureWindow, written into `picture`, whose pixel storage is
  // reused (not cleared first) when it is large enough, so that a caller capturing once a
  // second keeps one buffer. False, with `picture` unspecified, where captureWindow gives
  // nothing. A backend that cannot reuse storage moves captureWindow's picture in.
  virtual bool captureWindowInto(std::int64_t windowId, RgbaImage& picture) {
    std::optional<RgbaImage> captured = captureWindow(windowId);
    if (!captured) return false;
    picture = std::move(*captured);
    return true;
  }

  // Screen streams. Whether a stream may be opened, asked without prompting: the screen
  // capture permission.
  bool screenStreamPreflight() { return screenCaptureAllowed(); }
  // The displays a stream can show, the main display first.
  virtual std::vector<StreamDisplay> streamDisplays() = 0;
  // Opens a stream on one of streamDisplays(); the error says why it cannot be opened.
  virtual Result<std::unique_ptr<ScreenStream>> openScreenStream(
      const ScreenStreamSettings& settings, ScreenStreamHandlers handlers) = 0;
  // The same displays and streams as a source that any thread may use without entering this
  // desktop (see ScreenStreamSource); it must not outlive this desktop.
  virtual std::shared_ptr<ScreenStreamSource> screenStreamSource() = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class CaptureForwarder : public Base {
 public:
  using Base::Base;

  bool screenCaptureAllowed() override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().screenCaptureAllowed();
  }
  std::optional<RgbaImage> captureScreen(const Rect& area) override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().captureScreen(area);
  }
  bool windowCaptureAvailable() override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().windowCaptureAvailable();
  }
  std::optional<RgbaImage> captureWindow(std::int64_t windowId) override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().captureWindow(windowId);
  }
  bool captureWindowInto(std::int64_t windowId, RgbaImage& picture) override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().captureWindowInto(windowId, picture);
  }
  std::vector<StreamDisplay> streamDisplays() override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().streamDisplays();
  }
  Result<std::unique_ptr<ScreenStream>> openScreenStream(const ScreenStreamSettings& settings,
                                                         ScreenStreamHandlers handlers) override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().openScreenStream(settings, std::move(handlers));
  }
  // Only handing the source out is a call of the routed desktop: the source's own calls
  // never come back through this wrapper.
  std::shared_ptr<ScreenStreamSource> screenStreamSource() override {
    const auto call = this->enterCall(DesktopFacet::kCapture);
    return call.desktop().screenStreamSource();
  }
};

// The source of a desktop that has no display to stream.
class NoScreenStreamSource final : public ScreenStreamSource {
 public:
  std::vector<StreamDisplay> displays() override { return {}; }
  Result<std::unique_ptr<ScreenStream>> open(const ScreenStreamSettings&, ScreenStreamHandlers) override {
    return Error{"no desktop"};
  }
};

// This facet of NoDesktop (no_desktop.h): the screen and windows may not be captured, and
// there is no display to stream.
template <typename Base>
class NoCapture : public Base {
 public:
  using Base::Base;

  bool screenCaptureAllowed() override { return false; }
  std::optional<RgbaImage> captureScreen(const Rect&) override { return std::nullopt; }
  bool windowCaptureAvailable() override { return false; }
  std::optional<RgbaImage> captureWindow(std::int64_t) override { return std::nullopt; }
  std::vector<StreamDisplay> streamDisplays() override { return {}; }
  Result<std::unique_ptr<ScreenStream>> openScreenStream(const ScreenStreamSettings&,
                                                         ScreenStreamHandlers) override {
    return Error{"no desktop"};
  }
  std::shared_ptr<ScreenStreamSource> screenStreamSource() override {
    return std::make_shared<NoScreenStreamSource>();
  }
};

}  // namespace orvanel::platform
