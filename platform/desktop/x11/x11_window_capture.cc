// XComposite's window pixmap read through MIT-SHM or XGetImage, on a connection of its own.
// Xlib's macros (Status, None, Bool) must come after the project's headers.
#include "platform/desktop/x11/x11_window_capture.h"

#include "platform/desktop/x11/x11_pixel_channels.h"
#include "platform/desktop/x11/x11_window_server.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

namespace orvanel::platform::x11 {
namespace {

// The image of a pixmap carries no colour masks: they are the window's visual's.
RgbaImage rgbaOfImage(XImage* image, const Visual* visual, int width, int height) {
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  const PixelChannels channels(visual->red_mask, visual->green_mask, visual->blue_mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* out = &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      channels.rgb(pixel, out);
      out[3] = 255;
    }
  }
  return picture;
}

}  // namespace

struct X11WindowCapture::State {
  Display* display = nullptr;
  bool sharedMemoryUsable = false;
  bool lastShared = false;
  std::set<Window> redirected;
  ~State() {
    if (display != nullptr) closeOwnDisplay(display);
  }

  // The window's ancestor that is a child of the root: the window manager's frame.
  std::optional<Window> topLevel(Window window) {
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < 64; ++depth) {
      Window rootReturn = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) == 0) return std::nullopt;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) return window;
      window = parent;
    }
    return std::nullopt;
  }

  // The pixmap's pixels through a shared segment; nothing when that cannot be done.
  std::optional<RgbaImage> readShared(Pixmap pixmap, const XWindowAttributes& attributes,
                                      int width, int height) {
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth),
                                    ZPixmap, nullptr, &segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image == nullptr) return std::nullopt;
    std::optional<RgbaImage> result;
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                           IPC_CREAT | 0600);
    if (segment.shmid >= 0) {
      segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
      if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
        segment.readOnly = False;
        const bool attached = XShmAttach(display, &segment) != 0;
        XSync(display, False);
        if (attached && XShmGetImage(display, pixmap, image, 0, 0, AllPlanes) != 0) {
          result = rgbaOfImage(image, attributes.visual, width, height);
        }
        if (attached) XShmDetach(display, &segment);
        XSync(display, False);
        shmdt(segment.shmaddr);
      }
      shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    image->data = nullptr;
    XDestroyImage(image);
    return result;
  }
};

std::unique_ptr<X11WindowCapture> X11WindowCapture::open(const std::string& displayName) {
  auto state = std::make_unique<State>();
  state->display = openOwnDisplay(displayName);
  if (state->display == nullptr) return nullptr;
  int event = 0;
  int error = 0;
  if (!XCompositeQueryExtension(state->display, &event, &error)) return nullptr;
  int major = 0;
  int minor = 2;
  if (!XCompositeQueryVersion(state->display, &major, &minor) || (major == 0 && minor < 2))
    return nullptr;
  state->sharedMemoryUsable = XShmQueryExtension(state->display) != 0;
  return std::unique_ptr<X11WindowCapture>(new X11WindowCapture(std::move(state)));
}

X11WindowCapture::X11WindowCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11WindowCapture::~X11WindowCapture() = default;

bool X11WindowCapture::lastUsedSharedMemory() const { return state_->lastShared; }

std::optional<RgbaImage> X11WindowCapture::capture(std::uint64_t client) {
  Display* display = state_->display;
  state_->lastShared = false;
  const std::optional<Window> frame = state_->topLevel(static_cast<Window>(client));
  if (!frame) return std::nullopt;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, *frame, &attributes) == 0 || attributes.map_state != IsViewable)
    return std::nullopt;
  if (state_->redirected.insert(*frame).second) {
    // Refused (BadAccess) when a compositing manager redirects it already: its pixmap is
    // kept then anyway.
    XCompositeRedirectWindow(display, *frame, CompositeRedirectAutomatic);
    XSync(display, False);
  }
  const int width = attributes.width + 2 * attributes.border_width;
  const int height = attributes.height + 2 * attributes.border_width;
  if (width <= 0 || height <= 0) return std::nullopt;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, *frame);
  XSync(display, False);
  std::optional<RgbaImage> result;
  if (state_->sharedMemoryUsable) {
    result = state_->readShared(pixmap, attributes, width, height);
    state_->lastShared = result.has_value();
  }
  if (!result) {
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      result = rgbaOfImage(image, attributes.visual, width, height);
      XDestroyImage(image);
      // The copying request works where the segment did not: ask no more for one.
      state_->sharedMemoryUsable = false;
    }
  }
  XFreePixmap(display, pixmap);
  XSync(display, False);
  return result;
}

}  // namespace orvanel::platform::x11
