// X11WindowServer: what the X server and its EWMH window manager say about windows,
// monitors and pixels. It owns one connection to the display; coordinates it answers are
// global desktop points (origin at the top-left corner of the main monitor).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry/geometry.h"
#include "platform/image/rgba_image.h"

struct _XDisplay;

namespace orvanel::platform::x11 {

// Opens a further connection of this backend to the display ("" means the inherited
// DISPLAY), whose X errors are ignored like those of the window server's own; nothing when
// the display does not answer. closeOwnDisplay ends it.
_XDisplay* openOwnDisplay(const std::string& displayName);
void closeOwnDisplay(_XDisplay* display);

// The items of a window's property of 32-bit format (longs in Xlib) and type `type`, at most
// `maxItems`; none when the window lacks it or it has another type or format.
std::vector<unsigned long> longProperty(_XDisplay* display, unsigned long window, unsigned long property,
                                        unsigned long type, long maxItems = 4096);
// The bytes of a window's 8-bit property of type `type` (a text), at most 64 KiB; nothing
// when the window lacks it or it has another type or format.
std::optional<std::string> textProperty(_XDisplay* display, unsigned long window, unsigned long property,
                                        unsigned long type);

// One managed top-level window, as the window manager lists it.
struct ClientWindow {
  std::uint64_t id = 0;                // the client window's XID
  std::optional<std::int64_t> pid;     // _NET_WM_PID
  std::optional<std::string> title;    // _NET_WM_NAME, else WM_NAME
  std::optional<std::string> wmClass;  // WM_CLASS's class part
  // _GTK_APPLICATION_ID: a GTK application's id, the name of its desktop entry
  std::optional<std::string> gtkApplicationId;
  Rect frame;                          // with the window manager's decorations
  bool hidden = false;                 // minimized (_NET_WM_STATE_HIDDEN)
  bool viewable = false;               // mapped and on screen
};

struct Monitor {
  Rect bounds;
  bool primary = false;
  std::uint32_t output = 0;  // the RandR output shown on it; 0 when there is none
};

class X11WindowServer final {
 public:
  // Opens the named display ("" means the DISPLAY the process inherited). The error names
  // the display.
  static Result<std::unique_ptr<X11WindowServer>> open(const std::string& displayName);
  ~X11WindowServer();
  X11WindowServer(const X11WindowServer&) = delete;
  X11WindowServer& operator=(const X11WindowServer&) = delete;

  // The managed windows front to back (_NET_CLIENT_LIST_STACKING reversed); nothing when
  // the window manager publishes no list.
  std::optional<std::vector<ClientWindow>> clientWindows();
  // The frames, in global points, of the windows that the window manager does not manage
  // (override-redirect: menus, tooltips, popups) and that are viewable now.
  std::vector<Rect> viewableUnmanagedWindows();
  // The XID of _NET_ACTIVE_WINDOW, nothing when no window is active.
  std::optional<std::uint64_t> activeWindow();
  // The pid that _NET_WM_PID names for a window.
  std::optional<std::int64_t> windowPid(std::uint64_t window);

  // The monitors in root coordinates, the primary first (or the first XRandR lists).
  std::vector<Monitor> monitors();
  // The monitors' bounds in global points, the main one first.
  std::vector<Rect> displayBounds();
  // The identifier of each monitor of displayBounds(), in the same order: its RandR output,
  // else its position counted from 1.
  std::vector<std::uint32_t> displayIdentifiers();
  // _NET_WORKAREA of the current desktop clipped to the main monitor, in global points.
  std::optional<Rect> mainWorkArea();
  // The window manager's desktops (workspaces): _NET_NUMBER_OF_DESKTOPS of them, named by
  // _NET_DESKTOP_NAMES (UTF-8, one per desktop, missing ones empty), the shown one
  // _NET_CURRENT_DESKTOP. Nothing when the manager publishes no number of desktops.
  std::optional<std::vector<std::string>> desktopNames();
  std::optional<std::size_t> currentDesktop();
  // Asks the window manager to show desktop `index` (a _NET_CURRENT_DESKTOP client message
  // to the root window, as a pager sends); it may take effect later.
  bool showDesktop(std::size_t index);

  // The root window's pixels inside `area` (global points, integral), RGBA; pixels outside
  // every monitor are transparent black. Nothing when the server returns no image.
  // The pixels come through a shared-memory segment (MIT-SHM) where the server can attach
  // one, else through XGetImage; after one refusal this connection asks no more. The
  // segment is kept for the next capture of the same size (one at a time per server) and
  // released with the server.
  std::optional<RgbaImage> capture(const Rect& area);
  // Whether the latest capture that read pixels read them through shared memory.
  bool lastCaptureUsedSharedMemory() const;

  // Whether the X input focus (where keys go) is the window or a window inside it.
  bool hasInputFocus(std::uint64_t window);
  // Asks the window manager to activate (raise and focus) the window.
  bool activate(std::uint64_t window);
  // Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its close button
  // would.
  bool close(std::uint64_t window);
  // Asks the window manager to place the window's frame (with its decorations) at `origin`
  // and give the frame `size`, in global points, through _NET_MOVERESIZE_WINDOW; what is
  // left out stays as it is. The manager may refuse or adjust: callers read back.
  bool moveResize(std::uint64_t window, std::optional<Point> origin, std::optional<Size> size);

 private:
  struct Connection;
  explicit X11WindowServer(std::unique_ptr<Connection> connection);
  // The root-coordinate offset of the main monitor.
  Point origin();

  std::unique_ptr<Connection> connection_;
};

}  // namespace orvanel::platform::x11
