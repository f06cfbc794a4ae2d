// XComposite's window pixmap read through MIT-SHM or XGetImage, on a connection of its own.
// Xlib's macros (Status, None, Bool) must come after the project's headers.
#include "platform/desktop/x11/x11_window_capture.h"

#include "platform/desktop/x11/x11_image_rows.h"
#include "platform/desktop/x11/x11_pixel_channels.h"
#include "platform/desktop/x11/x11_window_server.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

namespace orvanel::platform::x11 {
namespace {

// The image of a pixmap carries no colour masks: they are the window's visual's. Written
// into `picture`, whose storage is reused when it is large enough.
void rgbaOfImage(XImage* image, const Visual* visual, int width, int height, RgbaImage& picture) {
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const ImageRows rows(image, PixelChannels(visual->red_mask, visual->green_mask, visual->blue_mask));
  for (int y = 0; y < height; ++y)
    rows.rgba(0, y, width, &picture.pixels[static_cast<std::size_t>(y) * width * 4]);
}

// One shared-memory image the server writes a pixmap into, kept for the next capture of the
// same size and visual; released (detached from the server and removed) when it goes.
struct SharedImage {
  Display* display = nullptr;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  bool attached = false;
  const Visual* visual = nullptr;
  int depth = 0;

  SharedImage() = default;
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  ~SharedImage() {
    if (attached) {
      XShmDetach(display, &segment);
      XSync(display, False);
    }
    if (segment.shmaddr != nullptr && segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }

  bool fits(const XWindowAttributes& attributes, int width, int height) const {
    return visual == attributes.visual && depth == attributes.depth && image->width == width && image->height == height;
  }

  // A segment for that size attached to the server; nothing when that cannot be done.
  static std::unique_ptr<SharedImage> make(Display* display, const XWindowAttributes& attributes, int width,
                                           int height) {
    auto made = std::make_unique<SharedImage>();
    made->display = display;
    made->visual = attributes.visual;
    made->depth = attributes.depth;
    made->image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                  nullptr, &made->segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (made->image == nullptr) return nullptr;
    made->segment.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(made->image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (made->segment.shmid < 0) return nullptr;
    made->segment.shmaddr = made->image->data = static_cast<char*>(shmat(made->segment.shmid, nullptr, 0));
    if (made->segment.shmaddr != reinterpret_cast<char*>(-1)) {
      made->segment.readOnly = False;
      made->attached = XShmAttach(display, &made->segment) != 0;
      XSync(display, False);
    }
    // Once both sides hold it (or it failed), the segment is marked for removal: it lives
    // until its last detachment.
    shmctl(made->segment.shmid, IPC_RMID, nullptr);
    if (!made->attached) return nullptr;
    return made;
  }
};

}  // namespace

struct X11WindowCapture::State {
  Display* display = nullptr;
  bool sharedMemoryUsable = false;
  bool lastShared = false;
  std::set<Window> redirected;
  ~State() {
    shared.reset();  // detached while the connection is open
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

  // The segment of the latest shared capture, kept for the next one of the same size.
  std::unique_ptr<SharedImage> shared;

  // The pixmap's pixels through a shared segment into `picture`; false when that cannot be
  // done.
  bool readShared(Pixmap pixmap, const XWindowAttributes& attributes, int width, int height, RgbaImage& picture) {
    if (!shared || !shared->fits(attributes, width, height)) {
      shared.reset();
      shared = SharedImage::make(display, attributes, width, height);
      if (!shared) return false;
    }
    if (XShmGetImage(display, pixmap, shared->image, 0, 0, AllPlanes) == 0) {
      shared.reset();
      return false;
    }
    rgbaOfImage(shared->image, attributes.visual, width, height, picture);
    return true;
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
  RgbaImage picture;
  if (!captureInto(client, picture)) return std::nullopt;
  return picture;
}

bool X11WindowCapture::captureInto(std::uint64_t client, RgbaImage& picture) {
  Display* display = state_->display;
  state_->lastShared = false;
  const std::optional<Window> frame = state_->topLevel(static_cast<Window>(client));
  if (!frame) return false;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, *frame, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  if (state_->redirected.insert(*frame).second) {
    // Refused (BadAccess) when a compositing manager redirects it already: its pixmap is
    // kept then anyway.
    XCompositeRedirectWindow(display, *frame, CompositeRedirectAutomatic);
    XSync(display, False);
  }
  const int width = attributes.width + 2 * attributes.border_width;
  const int height = attributes.height + 2 * attributes.border_width;
  if (width <= 0 || height <= 0) return false;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, *frame);
  XSync(display, False);
  bool read = false;
  if (state_->sharedMemoryUsable) {
    read = state_->readShared(pixmap, attributes, width, height, picture);
    state_->lastShared = read;
  }
  if (!read) {
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image != nullptr) {
      rgbaOfImage(image, attributes.visual, width, height, picture);
      read = true;
      XDestroyImage(image);
      // The copying request works where the segment did not: ask no more for one.
      state_->sharedMemoryUsable = false;
    }
  }
  XFreePixmap(display, pixmap);
  XSync(display, False);
  return read;
}

}  // namespace orvanel::platform::x11
