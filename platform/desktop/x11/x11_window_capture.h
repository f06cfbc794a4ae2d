// The pixels of one window on a real X11 desktop: the Composite extension's pixmap of its
// top-level frame (the window with the window manager's decorations, as the window list's
// bounds give it), read through a shared-memory segment where the server can attach one.
// Pixels covered by other windows are the window's own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/rgba_image.h"

namespace orvanel::platform::x11 {

class X11WindowCapture final {
 public:
  // Nothing when the display cannot be opened or has no Composite extension of version
  // 0.2 or later.
  static std::unique_ptr<X11WindowCapture> open(const std::string& displayName);
  ~X11WindowCapture();
  X11WindowCapture(const X11WindowCapture&) = delete;
  X11WindowCapture& operator=(const X11WindowCapture&) = delete;

  // The pixels of the client window's frame, as 8-bit RGBA; nothing when the window is
  // gone, not viewable, or the server gives no image. The first capture of a frame has the
  // server keep its contents off screen (automatic redirection) from then on, for as long
  // as this connection lives (the server draws the frame's windows again into it; the
  // screen shows them as before).
  std::optional<RgbaImage> capture(std::uint64_t window);
  // The same written into `picture`, reusing its storage; false where capture() gives
  // nothing. The shared-memory segment of one capture is kept for the next of the same
  // size, so a window captured once a second costs no new segment.
  bool captureInto(std::uint64_t window, RgbaImage& picture);

  // Whether the latest capture read its pixels through shared memory.
  bool lastUsedSharedMemory() const;

 private:
  struct State;
  explicit X11WindowCapture(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvanel::platform::x11
