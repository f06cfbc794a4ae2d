// The Xlib side of the real desktop: EWMH properties, XRandR monitors, and the screen's
// pixels through MIT-SHM (XGetImage where shared memory is unavailable).
#include "platform/desktop/x11/x11_window_server.h"

#include "platform/desktop/x11/x11_image_rows.h"
#include "platform/desktop/x11/x11_pixel_channels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace orvanel::platform::x11 {
namespace {

// A window that goes away between two requests is an ordinary event on a live desktop:
// the request that named it answers nothing and the caller moves on. Errors of other
// connections in the process (a toolkit's) still reach the handler that was there before.
// Each own display counts its errors, so that a request whose failure matters (attaching
// shared memory) can tell.
std::mutex ownDisplaysLock;
std::map<Display*, unsigned long> ownDisplays;
XErrorHandler previousHandler = nullptr;

int ignoreOwnXError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard<std::mutex> guard(ownDisplaysLock);
    const auto own = ownDisplays.find(display);
    if (own != ownDisplays.end()) {
      ++own->second;
      return 0;
    }
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data != nullptr) XFree(data);
  }
};

// A rectangle of whole pixels, [left, right) x [top, bottom).
struct PixelBox {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// The pixels of `box` that lie inside `rect`: those whose corner point (x, y) has
// rect.x <= x < rect.x + width, and so for y.
PixelBox clipped(const PixelBox& box, const Rect& rect) {
  return PixelBox{std::max(box.left, static_cast<long>(std::ceil(rect.x))),
                  std::max(box.top, static_cast<long>(std::ceil(rect.y))),
                  std::min(box.right, static_cast<long>(std::ceil(rect.x + rect.width))),
                  std::min(box.bottom, static_cast<long>(std::ceil(rect.y + rect.height)))};
}

struct XImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

unsigned long errorsOf(Display* display) {
  std::lock_guard<std::mutex> guard(ownDisplaysLock);
  const auto own = ownDisplays.find(display);
  return own != ownDisplays.end() ? own->second : 0;
}

// An image in a System V shared-memory segment that the X server writes into, so that the
// pixels do not travel through the socket. Kept from one capture to the next of the same
// size; detached and released with the object, which must go before its display.
class SharedImage {
 public:
  // Nothing when the server cannot attach the segment: no MIT-SHM, a server on another
  // host or in another IPC namespace, or no segment of that size.
  static std::unique_ptr<SharedImage> attach(Display* display, unsigned width, unsigned height) {
    if (XShmQueryExtension(display) == False) return nullptr;
    auto shared = std::unique_ptr<SharedImage>(new SharedImage(display));
    const int screen = DefaultScreen(display);
    shared->image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                     ZPixmap, nullptr, &shared->segment_, width, height);
    if (shared->image_ == nullptr) return nullptr;
    const std::size_t bytes =
        static_cast<std::size_t>(shared->image_->bytes_per_line) * static_cast<std::size_t>(height);
    shared->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared->segment_.shmid < 0) return nullptr;
    void* address = shmat(shared->segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    shared->segment_.shmaddr = shared->image_->data = static_cast<char*>(address);
    shared->segment_.readOnly = False;
    const unsigned long errorsBefore = errorsOf(display);
    if (XShmAttach(display, &shared->segment_) == False) return nullptr;
    // The server answers an attach it cannot make with an error, seen only after a round trip.
    XSync(display, False);
    shared->attached_ = errorsOf(display) == errorsBefore;
    if (!shared->attached_) return nullptr;
    // Both sides hold it now: the segment goes away with their last detach, even when this
    // process ends abruptly.
    shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
    shared->segment_.shmid = -1;
    return shared;
  }

  ~SharedImage() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    // Frees the image structure only; the pixels are the segment's.
    if (image_ != nullptr) XDestroyImage(image_);
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  bool fits(unsigned width, unsigned height) const {
    return static_cast<unsigned>(image_->width) == width && static_cast<unsigned>(image_->height) == height;
  }

  // Fills the image from the root window, with its top-left corner at (x, y).
  bool read(Window root, int x, int y) {
    return XShmGetImage(display_, root, image_, x, y, AllPlanes) != False;
  }
  XImage* image() const { return image_; }

 private:
  explicit SharedImage(Display* display) : display_(display) {
    segment_.shmid = -1;
    segment_.shmaddr = nullptr;
  }

  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

}  // namespace

std::vector<unsigned long> longProperty(Display* display, Window window, Atom property, Atom type,
                                        long maxItems) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType,
                         &actualFormat, &count, &remaining, &raw) != Success) {
    return {};
  }
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (actualType != type || actualFormat != 32 || raw == nullptr) return {};
  const auto* items = reinterpret_cast<const unsigned long*>(raw);
  return std::vector<unsigned long>(items, items + count);
}

std::optional<std::string> textProperty(Display* display, Window window, Atom property,
                                        Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 16384, False, type, &actualType,
                         &actualFormat, &count, &remaining, &raw) != Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (actualType != type || actualFormat != 8 || raw == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(raw), count);
}

_XDisplay* openOwnDisplay(const std::string& displayName) {
  static std::once_flag installed;
  std::call_once(installed, [] { previousHandler = XSetErrorHandler(ignoreOwnXError); });
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(ownDisplaysLock);
  ownDisplays[display] = 0;
  return display;
}

void closeOwnDisplay(_XDisplay* display) {
  if (display == nullptr) return;
  XCloseDisplay(display);
  std::lock_guard<std::mutex> guard(ownDisplaysLock);
  ownDisplays.erase(display);
}

struct X11WindowServer::Connection {
  Display* display = nullptr;
  Window root = 0;
  Atom clientListStacking = 0;
  Atom clientList = 0;
  Atom activeWindow = 0;
  Atom wmPid = 0;
  Atom wmName = 0;
  Atom utf8String = 0;
  Atom wmState = 0;
  Atom wmStateHidden = 0;
  Atom frameExtents = 0;
  Atom gtkApplicationId = 0;
  Atom workArea = 0;
  Atom currentDesktop = 0;
  Atom numberOfDesktops = 0;
  Atom desktopNames = 0;
  // False once the server refused a shared segment: later captures go by XGetImage at once.
  bool sharedMemoryUsable = true;
  bool lastCaptureShared = false;
  // The latest capture's segment, for the next capture of the same size.
  std::unique_ptr<SharedImage> shared;

  ~Connection() {
    shared.reset();  // detached while the display is open
    closeOwnDisplay(display);
  }
};

Result<std::unique_ptr<X11WindowServer>> X11WindowServer::open(const std::string& displayName) {
  auto connection = std::make_unique<Connection>();
  connection->display = openOwnDisplay(displayName);
  if (connection->display == nullptr) {
    const char* shown = displayName.empty() ? XDisplayName(nullptr) : displayName.c_str();
    return Error{std::string("cannot open X display ") +
                 (shown != nullptr && *shown != '\0' ? shown : "(DISPLAY is not set)")};
  }
  Display* display = connection->display;
  connection->root = DefaultRootWindow(display);
  // Asked for all at once: one round trip instead of one per name.
  const std::pair<const char*, Atom*> atoms[] = {
      {"_NET_CLIENT_LIST_STACKING", &connection->clientListStacking},
      {"_NET_CLIENT_LIST", &connection->clientList},
      {"_NET_ACTIVE_WINDOW", &connection->activeWindow},
      {"_NET_WM_PID", &connection->wmPid},
      {"_NET_WM_NAME", &connection->wmName},
      {"UTF8_STRING", &connection->utf8String},
      {"_NET_WM_STATE", &connection->wmState},
      {"_NET_WM_STATE_HIDDEN", &connection->wmStateHidden},
      {"_NET_FRAME_EXTENTS", &connection->frameExtents},
      {"_GTK_APPLICATION_ID", &connection->gtkApplicationId},
      {"_NET_WORKAREA", &connection->workArea},
      {"_NET_CURRENT_DESKTOP", &connection->currentDesktop},
      {"_NET_NUMBER_OF_DESKTOPS", &connection->numberOfDesktops},
      {"_NET_DESKTOP_NAMES", &connection->desktopNames},
  };
  constexpr int kAtomCount = static_cast<int>(std::size(atoms));
  char* names[kAtomCount];
  Atom values[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) names[i] = const_cast<char*>(atoms[i].first);
  XInternAtoms(display, names, kAtomCount, False, values);
  for (int i = 0; i < kAtomCount; ++i) *atoms[i].second = values[i];
  return std::unique_ptr<X11WindowServer>(new X11WindowServer(std::move(connection)));
}

X11WindowServer::X11WindowServer(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11WindowServer::~X11WindowServer() = default;

std::optional<std::int64_t> X11WindowServer::windowPid(std::uint64_t window) {
  const std::vector<unsigned long> pid =
      longProperty(connection_->display, window, connection_->wmPid, XA_CARDINAL, 1);
  if (pid.empty() || pid[0] == 0) return std::nullopt;
  return static_cast<std::int64_t>(pid[0]);
}

std::vector<Rect> X11WindowServer::viewableUnmanagedWindows() {
  Connection& c = *connection_;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(c.display, c.root, &root, &parent, &children, &count) == 0) return {};
  const Point offset = origin();
  std::vector<Rect> frames;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(c.display, children[i], &attributes) == 0) continue;
    if (attributes.override_redirect == 0 || attributes.map_state != IsViewable) continue;
    frames.push_back(Rect{attributes.x - offset.x, attributes.y - offset.y,
                          static_cast<double>(attributes.width),
                          static_cast<double>(attributes.height)});
  }
  if (children != nullptr) XFree(children);
  return frames;
}

std::optional<std::vector<ClientWindow>> X11WindowServer::clientWindows() {
  Connection& c = *connection_;
  std::vector<unsigned long> ids = longProperty(c.display, c.root, c.clientListStacking, XA_WINDOW);
  if (ids.empty()) ids = longProperty(c.display, c.root, c.clientList, XA_WINDOW);
  if (ids.empty()) {
    // An empty list and a missing one read alike; only a window manager that publishes
    // neither property has no list.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* raw = nullptr;
    const bool present = XGetWindowProperty(c.display, c.root, c.clientList, 0, 1, False,
                                            AnyPropertyType, &type, &format, &count, &remaining,
                                            &raw) == Success &&
                         type != None;
    if (raw != nullptr) XFree(raw);
    if (!present) return std::nullopt;
    return std::vector<ClientWindow>{};
  }
  const Point offset = origin();
  std::vector<ClientWindow> windows;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const Window id = *it;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(c.display, id, &attributes) == 0) continue;
    ClientWindow window;
    window.id = id;
    window.viewable = attributes.map_state == IsViewable;
    window.pid = windowPid(id);
    window.title = textProperty(c.display, id, c.wmName, c.utf8String);
    if (!window.title) window.title = textProperty(c.display, id, XA_WM_NAME, XA_STRING);
    XClassHint hint{};
    if (XGetClassHint(c.display, id, &hint) != 0) {
      if (hint.res_class != nullptr) window.wmClass = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    window.gtkApplicationId = textProperty(c.display, id, c.gtkApplicationId, c.utf8String);
    if (window.gtkApplicationId && window.gtkApplicationId->empty()) window.gtkApplicationId.reset();
    for (unsigned long state : longProperty(c.display, id, c.wmState, XA_ATOM, 64)) {
      if (state == c.wmStateHidden) window.hidden = true;
    }
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(c.display, id, c.root, 0, 0, &rootX, &rootY, &child);
    const std::vector<unsigned long> extents =
        longProperty(c.display, id, c.frameExtents, XA_CARDINAL, 4);
    const double left = extents.size() == 4 ? static_cast<double>(extents[0]) : 0;
    const double right = extents.size() == 4 ? static_cast<double>(extents[1]) : 0;
    const double top = extents.size() == 4 ? static_cast<double>(extents[2]) : 0;
    const double bottom = extents.size() == 4 ? static_cast<double>(extents[3]) : 0;
    window.frame = Rect{rootX - left - offset.x, rootY - top - offset.y,
                        attributes.width + left + right, attributes.height + top + bottom};
    windows.push_back(std::move(window));
  }
  return windows;
}

std::optional<std::uint64_t> X11WindowServer::activeWindow() {
  const std::vector<unsigned long> active = longProperty(
      connection_->display, connection_->root, connection_->activeWindow, XA_WINDOW, 1);
  if (active.empty() || active[0] == 0) return std::nullopt;
  return active[0];
}

std::vector<Monitor> X11WindowServer::monitors() {
  Connection& c = *connection_;
  std::vector<Monitor> found;
  int count = 0;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(c.display, &eventBase, &errorBase)) {
    XRRMonitorInfo* info = XRRGetMonitors(c.display, c.root, True, &count);
    for (int i = 0; info != nullptr && i < count; ++i) {
      found.push_back(Monitor{Rect{static_cast<double>(info[i].x), static_cast<double>(info[i].y),
                                   static_cast<double>(info[i].width),
                                   static_cast<double>(info[i].height)},
                              info[i].primary != 0,
                              info[i].noutput > 0 ? static_cast<std::uint32_t>(info[i].outputs[0])
                                                  : 0u});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  if (found.empty()) {
    // A server without RandR monitors shows one screen: the root window.
    const int screen = DefaultScreen(c.display);
    found.push_back(Monitor{Rect{0, 0, static_cast<double>(DisplayWidth(c.display, screen)),
                                 static_cast<double>(DisplayHeight(c.display, screen))},
                            true});
  }
  std::stable_partition(found.begin(), found.end(),
                        [](const Monitor& monitor) { return monitor.primary; });
  return found;
}

Point X11WindowServer::origin() {
  const std::vector<Monitor> all = monitors();
  if (all.empty()) return Point{};
  return Point{all.front().bounds.x, all.front().bounds.y};
}

std::vector<Rect> X11WindowServer::displayBounds() {
  const std::vector<Monitor> all = monitors();
  std::vector<Rect> bounds;
  if (all.empty()) return bounds;
  const Point offset{all.front().bounds.x, all.front().bounds.y};
  for (const Monitor& monitor : all) {
    bounds.push_back(Rect{monitor.bounds.x - offset.x, monitor.bounds.y - offset.y,
                          monitor.bounds.width, monitor.bounds.height});
  }
  return bounds;
}

std::vector<std::uint32_t> X11WindowServer::displayIdentifiers() {
  const std::vector<Monitor> all = monitors();
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ids.push_back(all[i].output != 0 ? all[i].output : static_cast<std::uint32_t>(i + 1));
  }
  return ids;
}

std::optional<Rect> X11WindowServer::mainWorkArea() {
  Connection& c = *connection_;
  const std::vector<Monitor> all = monitors();
  if (all.empty()) return std::nullopt;
  const Rect main = all.front().bounds;
  const std::vector<unsigned long> areas = longProperty(c.display, c.root, c.workArea, XA_CARDINAL);
  const std::vector<unsigned long> desktop =
      longProperty(c.display, c.root, c.currentDesktop, XA_CARDINAL, 1);
  const std::size_t index = desktop.empty() ? 0 : desktop[0];
  if (areas.size() < (index + 1) * 4) return std::nullopt;
  const double left = std::max(main.x, static_cast<double>(static_cast<long>(areas[index * 4])));
  const double top = std::max(main.y, static_cast<double>(static_cast<long>(areas[index * 4 + 1])));
  const double right = std::min(main.x + main.width,
                                static_cast<double>(static_cast<long>(areas[index * 4])) +
                                    static_cast<double>(areas[index * 4 + 2]));
  const double bottom = std::min(main.y + main.height,
                                 static_cast<double>(static_cast<long>(areas[index * 4 + 1])) +
                                     static_cast<double>(areas[index * 4 + 3]));
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{left - main.x, top - main.y, right - left, bottom - top};
}

std::optional<std::vector<std::string>> X11WindowServer::desktopNames() {
  Connection& c = *connection_;
  const std::vector<unsigned long> number =
      longProperty(c.display, c.root, c.numberOfDesktops, XA_CARDINAL, 1);
  if (number.empty() || number[0] == 0) return std::nullopt;
  // At most a thousand: a property that claims more is not a count of desktops.
  std::vector<std::string> names(std::min<unsigned long>(number[0], 1000));
  // The names are NUL-terminated, one after another.
  if (const std::optional<std::string> all =
          textProperty(c.display, c.root, c.desktopNames, c.utf8String)) {
    std::size_t index = 0;
    std::size_t start = 0;
    while (index < names.size() && start < all->size()) {
      std::size_t end = all->find('\0', start);
      if (end == std::string::npos) end = all->size();
      names[index++] = all->substr(start, end - start);
      start = end + 1;
    }
  }
  return names;
}

std::optional<std::size_t> X11WindowServer::currentDesktop() {
  Connection& c = *connection_;
  const std::vector<unsigned long> current =
      longProperty(c.display, c.root, c.currentDesktop, XA_CARDINAL, 1);
  if (current.empty()) return std::nullopt;
  return static_cast<std::size_t>(current[0]);
}

bool X11WindowServer::showDesktop(std::size_t index) {
  Connection& c = *connection_;
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = c.root;
  event.xclient.message_type = c.currentDesktop;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(index);
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(c.display, c.root, False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(c.display);
  return sent != 0;
}

std::optional<RgbaImage> X11WindowServer::capture(const Rect& area) {
  Connection& c = *connection_;
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  const std::vector<Monitor> all = monitors();
  const Point offset = all.empty() ? Point{} : Point{all.front().bounds.x, all.front().bounds.y};
  const long x0 = std::lround(area.x + offset.x);
  const long y0 = std::lround(area.y + offset.y);
  const long width = std::lround(area.width);
  const long height = std::lround(area.height);
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width * height * 4), 0);

  const int screen = DefaultScreen(c.display);
  const long rootWidth = DisplayWidth(c.display, screen);
  const long rootHeight = DisplayHeight(c.display, screen);
  const long left = std::max(0L, x0);
  const long top = std::max(0L, y0);
  const long right = std::min(rootWidth, x0 + width);
  const long bottom = std::min(rootHeight, y0 + height);
  if (right <= left || bottom <= top) return picture;

  const unsigned grabWidth = static_cast<unsigned>(right - left);
  const unsigned grabHeight = static_cast<unsigned>(bottom - top);
  if (c.shared != nullptr && !c.shared->fits(grabWidth, grabHeight)) c.shared.reset();
  if (c.shared == nullptr && c.sharedMemoryUsable) {
    c.shared = SharedImage::attach(c.display, grabWidth, grabHeight);
    if (c.shared == nullptr) c.sharedMemoryUsable = false;
  }
  std::unique_ptr<XImage, XImageDeleter> copied;
  XImage* image = nullptr;
  c.lastCaptureShared =
      c.shared != nullptr && c.shared->read(c.root, static_cast<int>(left), static_cast<int>(top));
  if (c.lastCaptureShared) {
    image = c.shared->image();
  } else {
    // A segment the server would not fill is not kept: the next capture makes a new one.
    c.shared.reset();
    copied.reset(XGetImage(c.display, c.root, static_cast<int>(left), static_cast<int>(top), grabWidth,
                           grabHeight, AllPlanes, ZPixmap));
    image = copied.get();
  }
  if (image == nullptr) return std::nullopt;

  // The parts of the grab that monitors show; the rest stays transparent. A grab inside one
  // monitor is that one part.
  const PixelBox grab{left, top, right, bottom};
  std::vector<PixelBox> shown;
  for (const Monitor& monitor : all) {
    const PixelBox part = clipped(grab, monitor.bounds);
    if (part.empty()) continue;
    if (part.left == grab.left && part.top == grab.top && part.right == grab.right &&
        part.bottom == grab.bottom) {
      shown.assign(1, part);
      break;
    }
    shown.push_back(part);
  }
  const ImageRows rows(image, PixelChannels(image->red_mask, image->green_mask, image->blue_mask));
  for (const PixelBox& part : shown) {
    for (long y = part.top; y < part.bottom; ++y) {
      std::uint8_t* out =
          &picture.pixels[static_cast<std::size_t>(((y - y0) * width + (part.left - x0)) * 4)];
      rows.rgba(static_cast<int>(part.left - left), static_cast<int>(y - top),
                static_cast<int>(part.right - part.left), out);
    }
  }
  return picture;
}

bool X11WindowServer::lastCaptureUsedSharedMemory() const { return connection_->lastCaptureShared; }

bool X11WindowServer::activate(std::uint64_t window) {
  Connection& c = *connection_;
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.activeWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source indication: a pager, so the request is honoured
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(c.display, c.root, False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(c.display);
  return sent != 0;
}

bool X11WindowServer::hasInputFocus(std::uint64_t window) {
  Connection& c = *connection_;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.display, &focus, &revert);
  // Up the tree from the focus window: toolkits may focus a window of their own inside.
  for (int depth = 0; depth < 64 && focus != 0 && focus != PointerRoot && focus != c.root; ++depth) {
    if (focus == window) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(c.display, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

bool X11WindowServer::close(std::uint64_t window) {
  Connection& c = *connection_;
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(c.display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // source indication: a pager
  const Status sent = XSendEvent(c.display, c.root, False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(c.display);
  return sent != 0;
}

bool X11WindowServer::moveResize(std::uint64_t window, std::optional<Point> origin,
                                 std::optional<Size> size) {
  Connection& c = *connection_;
  const Point offset = this->origin();
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(c.display, "_NET_MOVERESIZE_WINDOW", False);
  event.xclient.format = 32;
  // North-west gravity places the frame's outer corner. Bits 8-11 say which of x, y,
  // width and height are given; bits 12-13 that the request comes from a pager.
  long flags = NorthWestGravity | (2L << 12);
  if (origin) {
    flags |= (1L << 8) | (1L << 9);
    event.xclient.data.l[1] = std::lround(origin->x + offset.x);
    event.xclient.data.l[2] = std::lround(origin->y + offset.y);
  }
  if (size) {
    // The size asked for is the frame's; the client gets it without the decorations.
    const std::vector<unsigned long> extents =
        longProperty(c.display, window, c.frameExtents, XA_CARDINAL, 4);
    const long horizontal = extents.size() == 4 ? static_cast<long>(extents[0] + extents[1]) : 0;
    const long vertical = extents.size() == 4 ? static_cast<long>(extents[2] + extents[3]) : 0;
    flags |= (1L << 10) | (1L << 11);
    event.xclient.data.l[3] = std::max(1L, std::lround(size->width) - horizontal);
    event.xclient.data.l[4] = std::max(1L, std::lround(size->height) - vertical);
  }
  event.xclient.data.l[0] = flags;
  const Status sent = XSendEvent(c.display, c.root, False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(c.display);
  return sent != 0;
}

}  // namespace orvanel::platform::x11
