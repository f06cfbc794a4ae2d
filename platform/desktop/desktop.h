// The desktop layer: the one seam through which the engine reaches a desktop (running
// applications, the accessibility tree, the window server's list, displays, permissions
// and the clock that goes with them). One backend serves a process; nothing above this
// header knows which one runs.
//
// Attribute, action, role and notification names are the accessibility interface's own
// strings ("AXRole", "AXPress", "AXButton", ...), passed and compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/clock.h"
#include "platform/desktop/ax_error.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/input_events.h"
#include "platform/desktop/input_monitor.h"
#include "platform/desktop/screen_stream.h"
#include "platform/desktop/session_events.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

using ProcessId = std::int32_t;

// A handle to one accessibility element: a value that carries the backend's reference and
// a 64-bit identity. The identity plays the role of the platform's element hash: two
// handles with equal identities are the same element, even when their references differ.
class Element {
 public:
  Element() = default;
  Element(std::uint64_t reference, std::uint64_t identity)
      : reference_(reference), identity_(identity) {}

  // Meaningful only to the backend that made the handle.
  std::uint64_t reference() const { return reference_; }
  std::uint64_t identity() const { return identity_; }

 private:
  std::uint64_t reference_ = 0;
  std::uint64_t identity_ = 0;
};

// A typed attribute value. std::monostate means "no value".
using AXValue = std::variant<std::monostate, std::string, bool, std::int64_t, double, Point, Size,
                             Element, std::vector<Element>, std::vector<std::string>>;

// The outcome of one attribute read: the error code, and the value when it is 0.
struct AXRead {
  AXError error = kAXErrorNoValue;
  AXValue value;
};

struct AXCount {
  AXError error = kAXErrorNoValue;
  std::int64_t count = 0;
};

struct AXActionNames {
  AXError error = kAXErrorNoValue;
  std::vector<std::string> names;
};

struct AXSettable {
  AXError error = kAXErrorNoValue;
  bool settable = false;
};

struct AXPid {
  AXError error = kAXErrorNoValue;
  ProcessId pid = 0;
};

// The workspace's record of a running application.
struct RunningApplication {
  ProcessId pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  bool terminated = false;
  bool active = false;
  bool hidden = false;
};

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

// How a launch names its application: by the path of its bundle, by bundle identifier or
// by name.
enum class LaunchKind { kPath, kBundleId, kName };

// The answer of a launch: the application was started (or brought forward when it ran
// already), the launcher ran but did not succeed, or the launcher could not be started (the
// description then says why).
struct LaunchOutcome {
  enum class Status { kStarted, kDidNotSucceed, kCouldNotStart };
  Status status = Status::kDidNotSucceed;
  std::string description;
  // The process that was started or brought forward, when the launcher says.
  std::optional<ProcessId> pid;
};

// Called with the element a notification names and the notification's name.
using AXNotificationHandler = std::function<void(const Element& element, const std::string& name)>;

// An accessibility observer of one process. Notifications reach its handler only from
// Desktop::pump, on the thread that pumps. Destroying the observer removes every
// registration it still holds; it must not outlive the desktop that made it.
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  // Registers the notification on the element (usually the application element, which
  // also hears about every element below it). Answers the AX code; 0 is success.
  virtual AXError addNotification(const Element& element, std::string_view notification) = 0;
  virtual AXError removeNotification(const Element& element, std::string_view notification) = 0;
};

// The outcome of creating an observer: the AX code, and the observer when it is 0.
struct AXObserverCreation {
  AXError error = kAXErrorFailure;
  std::unique_ptr<AXObserver> observer;
};

// A desktop backend. Calls come from one thread at a time (the thread that runs engine
// operations); no call throws. Handles stay valid values for the life of the backend: an
// element that has gone away answers kAXErrorInvalidUIElement.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The clock that goes with this desktop. The caller must not outlive the backend.
  virtual Clock& clock() = 0;

  // Permissions, asked without prompting.
  virtual bool accessibilityTrusted() = 0;
  virtual bool screenCaptureAllowed() = 0;
  // How to give the accessibility permission while accessibilityTrusted() is false, for the
  // replies of the operations that need it; empty when the backend has nothing to say.
  virtual std::string accessibilityAdvice() { return {}; }

  // One turn of the calling thread's run loop, for at most the given time, so that
  // announced launches, quits and activations are taken in.
  virtual void pump(std::uint64_t nanoseconds) = 0;
  // Like pump, but returns as soon as one accessibility notification has been handed to an
  // observer of the calling thread; true when one was. With nothing delivered the whole time
  // passes.
  virtual bool pumpUntilNotification(std::uint64_t nanoseconds) = 0;

  // Applications. The running list is in the workspace's order and leaves out terminated
  // applications; applicationForPid also answers for a terminated one that keeps its record.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> applicationForPid(ProcessId pid) = 0;

  // Elements.
  virtual Element systemWideElement() = 0;
  virtual Element applicationElement(ProcessId pid) = 0;
  virtual AXRead copyAttributeValue(const Element& element, std::string_view attribute) = 0;
  // The number of values of a list attribute.
  virtual AXCount attributeValueCount(const Element& element, std::string_view attribute) = 0;
  // At most maxValues values of a list attribute, from index on.
  virtual AXRead copyAttributeValues(const Element& element, std::string_view attribute,
                                     std::int64_t index, std::int64_t maxValues) = 0;
  virtual AXActionNames actionNames(const Element& element) = 0;
  virtual AXError performAction(const Element& element, std::string_view action) = 0;
  virtual AXError setAttributeValue(const Element& element, std::string_view attribute,
                                    const AXValue& value) = 0;
  virtual AXPid elementPid(const Element& element) = 0;
  // Whether the interface would accept a write of the attribute.
  virtual AXSettable attributeSettable(const Element& element, std::string_view attribute) = 0;
  // How long later reads addressed to the element may wait for its application, in seconds;
  // a read that would wait longer fails with kAXErrorCannotComplete. False when the backend
  // refuses the setting (or has none).
  virtual bool setMessagingTimeout(const Element& element, double seconds) = 0;
  // The accessibility hit test asked of `element` (the system-wide element or an
  // application's): the deepest element at the global point, as an Element value.
  virtual AXRead copyElementAtPosition(const Element& element, Point point) = 0;

  // Windows and displays. windowList answers nothing when the window server returns no list.
  virtual std::optional<std::vector<WindowEntry>> windowList() = 0;
  virtual std::optional<Rect> mainDisplayBounds() = 0;
  virtual std::vector<Rect> activeDisplays() = 0;
  // A stable identifier of each display of activeDisplays(), in the same order.
  virtual std::vector<std::uint32_t> activeDisplayIdentifiers() = 0;
  // The main display's visible area (without menu bar, dock or panels) in desktop
  // coordinates; nothing when the backend cannot tell (callers then use the main display's
  // bounds) or there is no main display.
  virtual std::optional<Rect> mainDisplayWorkArea() = 0;

  // The composite picture of the on-screen windows inside an integral rectangle of global
  // points, at one pixel per point, as 8-bit RGBA; pixels outside every display are
  // transparent black. Nothing when the window server returns no image. The picture may
  // be larger than asked for when the window server misbehaves (callers check it).
  virtual std::optional<RgbaImage> captureScreen(const Rect& area) = 0;

  // Creates an accessibility observer of the process; its handler runs during pump().
  virtual AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) = 0;

  // Keyboard events. Creation may fail (nothing), and then nothing was posted. A posted
  // event aimed at a process reaches that process only, whatever is frontmost.
  virtual std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                                 std::u16string text) = 0;
  virtual void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) = 0;
  // Posts the event into the desktop's general input stream, as a keyboard would: it goes
  // to whichever application has the keyboard focus when it arrives.
  virtual void postKeyEvent(const KeyEvent& event) = 0;

  // Mouse events of button 0, 1 or 2 at a global point. A created press or release has the
  // click state 1, a moved or dragged event 0. Creation may fail (nothing). Posting puts
  // the event into the desktop's input stream, as hardware would.
  virtual std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button,
                                                     Point location) = 0;
  virtual void postMouseEvent(const MouseEvent& event) = 0;
  // Scroll-wheel events with one to three wheel values; creation may fail (nothing). Posting
  // puts the event into the desktop's input stream like the mouse events, at its location
  // or, without one, at the pointer.
  virtual std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels,
                                                       EventFlags flags) = 0;
  virtual void postScrollEvent(const ScrollEvent& event) = 0;
  // Where the pointer is now, or nothing when that cannot be known.
  virtual std::optional<Point> pointerLocation() = 0;

  // The pasteboard. The change count changes whenever the pasteboard changes owner; only
  // its equality means anything. Items list their representations in order, each with
  // its size when known; content is read one representation at a time and never beyond
  // `maxBytes` (a larger one answers kTooLarge without its content).
  virtual std::int64_t pasteboardChangeCount() = 0;
  virtual std::vector<std::vector<PasteboardType>> pasteboardItems() = 0;
  virtual PasteboardRead readPasteboard(std::size_t item, std::string_view type,
                                        std::uint64_t maxBytes) = 0;
  // Empties the pasteboard and makes the caller its owner.
  virtual void clearPasteboard() = 0;
  // Writes the items after a clear; false when the pasteboard refuses them.
  virtual bool writePasteboard(const std::vector<PasteboardItem>& items) = 0;

  // Asks for the application to be brought to the front, with option names such as
  // "all_windows" or "ignoring_other_apps"; false when the platform refuses. An accepted activation may take
  // effect later.
  virtual bool activateApplication(ProcessId pid, const std::vector<std::string>& options) = 0;

  // The workspace. Starts the application that `target` names the way `kind` says (an
  // absolute path, a bundle identifier or a name), or brings it forward when it runs
  // already; a started application may show up in the running list only later.
  virtual LaunchOutcome launchApplication(LaunchKind kind, const std::string& target) = 0;
  // Asks a running application to quit politely; false when the platform refuses. An
  // accepted request may take effect later, or never (an application asking to save).
  virtual bool terminateApplication(ProcessId pid) = 0;
  // Hands an absolute URL to its default handler; false when the workspace refuses it.
  virtual bool openURL(const std::string& url) = 0;

  // Desktop pictures. A display is named by its position in activeDisplays() (0 is the
  // main display). The display's current picture as a file path, or nothing when it shows
  // none or there is no such display.
  virtual std::optional<std::string> desktopPicture(std::size_t display) = 0;
  // The display's picture options: the backend's own value (scaling, fill and the like),
  // which callers hand back unchanged with a picture; an empty object when it has none.
  virtual Json desktopPictureOptions(std::size_t display) = 0;
  // Shows the picture at `path` on the display with the given options. Nothing when the
  // display accepted it (it may take effect later); otherwise the refusal's description.
  virtual std::optional<std::string> setDesktopPicture(std::size_t display,
                                                       const std::string& path,
                                                       const Json& options) = 0;
  // The folders of the desktop's installed pictures, absolute, in search order.
  virtual std::vector<std::string> installedPictureFolders() = 0;

  // The user's own input, listened to: a monitor whose handlers run from pump(), or nothing
  // when input cannot be observed.
  virtual std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers handlers) = 0;
  // Every change of the active application, from pump(). Never fails; a backend that
  // cannot tell simply never calls the handler.
  virtual std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler handler) = 0;

  // The session. Whether the screen is locked now (false when the backend cannot tell), and
  // every lock, unlock, display sleep and wake, and system sleep and wake, from pump(). The
  // registration never fails; a backend that cannot tell simply never calls the handler.
  virtual bool screenLocked() = 0;
  virtual std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler handler) = 0;

  // Window capture. Whether this backend can capture single windows at all.
  virtual bool windowCaptureAvailable() = 0;
  // The pixels of the entry of windowList() with this window id, as 8-bit RGBA at one pixel
  // per point like captureScreen; nothing when there is no such on-screen window or no image.
  virtual std::optional<RgbaImage> captureWindow(std::int64_t windowId) = 0;

  // Screen streams. Whether a stream may be opened, asked without prompting.
  virtual bool screenStreamPreflight() = 0;
  // The displays a stream can show, the main display first.
  virtual std::vector<StreamDisplay> streamDisplays() = 0;
  // Opens a stream on one of streamDisplays(); the error says why it cannot be opened.
  virtual Result<std::unique_ptr<ScreenStream>> openScreenStream(
      const ScreenStreamSettings& settings, ScreenStreamHandlers handlers) = 0;
};

}  // namespace orvanel::platform
