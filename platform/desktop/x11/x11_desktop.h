// X11Desktop: the desktop of a real X11 session. Windows, the frontmost application,
// displays and capture come from the X server and its EWMH window manager
// (x11_window_server.h); applications, the accessibility tree, actions, attribute writes and
// observers come from AT-SPI 2 over the accessibility bus; input from XTest
// (x11_input.h); the pasteboard from the CLIPBOARD selection (x11_clipboard.h); launches,
// default handlers and the desktop picture from GIO (x11_workspace.h).
//
// Calls come from one thread, the one that pumps; AT-SPI events are taken in only by pump()
// and reach observers' handlers there. Every accessibility request is bounded by a short
// bus timeout; an application that did not answer in time answers kAXErrorCannotComplete
// for a while without being asked again, so it cannot stall the others.
//
// One file per facet: x11_desktop.cc (opening, the run loop, bursts of typed keys),
// x11_desktop_workspace.cc, x11_desktop_accessibility.cc (reads), x11_desktop_ax_writes.cc
// (actions and writes), x11_desktop_observers.cc, x11_desktop_input.cc,
// x11_desktop_screens.cc, x11_desktop_capture.cc, x11_desktop_pasteboard.cc,
// x11_desktop_session.cc, and x11_desktop_feeds.cc (what the desktop listens to); the state
// they share is in x11_desktop_state.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_listeners.h"
#include "platform/desktop/desktop_options.h"
#include "platform/desktop/session_only_setting.h"
#include "platform/desktop/x11/opened_on_first_use.h"
#include "platform/desktop/x11/x11_clipboard.h"
#include "platform/desktop/x11/x11_event_listener.h"
#include "platform/desktop/x11/x11_focus_watch.h"
#include "platform/desktop/x11/x11_input.h"
#include "platform/desktop/x11/x11_session_monitor.h"
#include "platform/desktop/x11/x11_window_capture.h"
#include "platform/desktop/x11/x11_window_server.h"

// libatspi's element, named by the private calls below.
typedef struct _AtspiAccessible AtspiAccessible;

namespace orvanel::platform::x11 {

// The state the desktop's files share (x11_desktop_state.h).
struct AccessibilityState;
struct FocusBurstReads;
struct ResolvedElement;

class X11Desktop final : public Desktop {
 public:
  // Opens the display (`displayName`, e.g. ":0"). The accessibility bus is joined too when
  // it answers; without it the window list, displays and capture still work and every
  // accessibility call answers kAXErrorAPIDisabled. The error names the display.
  // `environment` names the desktop session and the system's folders of desktop entries;
  // `options` holds the folders the opener resolved (its state folder, the user's data home).
  static Result<std::unique_ptr<X11Desktop>> open(const std::string& displayName,
                                                  const Environment& environment,
                                                  const DesktopOptions& options);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  Clock& clock() override { return clock_; }
  // The accessibility bus answers and toolkit accessibility is on (org.a11y.Status
  // IsEnabled). Where the bus answers with it off, the backend switches that runtime
  // status on for the session (as a screen reader does) first, unless it was closed. The bus
  // launcher also stores the switch in the user's settings (org.gnome.desktop.interface
  // toolkit-accessibility); the stored value is remembered before the switch and put back
  // by close() (session_only_setting.h).
  bool accessibilityTrusted() override;
  // Says whether the accessibility bus is missing or refused to switch toolkit
  // accessibility on.
  std::string accessibilityAdvice() override;
  // True once after accessibilityTrusted() switched the session's status on.
  bool takeAccessibilityEnabledNow() override;
  // For a process with a window in the window manager's list whose application element has
  // no child: its toolkit decides at its start whether to expose its controls (Chromium,
  // Electron), or it started before this backend switched accessibility on.
  std::string emptyApplicationAdvice(ProcessId pid) override;
  // The display can be read.
  bool screenCaptureAllowed() override;
  void pump(std::uint64_t nanoseconds) override;
  bool pumpUntilNotification(std::uint64_t nanoseconds) override;
  // Puts back the stored toolkit-accessibility setting that switching the session's
  // accessibility on saved, which also switches the session's accessibility off where the
  // bus launcher follows the setting; afterwards nothing is switched on. Safe from any
  // thread; the destructor calls it too.
  void close() override;

  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<RunningApplication> applicationForPid(ProcessId pid) override;

  Element systemWideElement() override;
  Element applicationElement(ProcessId pid) override;
  AXRead copyAttributeValue(const Element& element, std::string_view attribute) override;
  AXCount attributeValueCount(const Element& element, std::string_view attribute) override;
  AXRead copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                             std::int64_t maxValues) override;
  AXActionNames actionNames(const Element& element) override;
  AXError performAction(const Element& element, std::string_view action) override;
  AXError setAttributeValue(const Element& element, std::string_view attribute,
                            const AXValue& value) override;
  AXPid elementPid(const Element& element) override;
  AXSettable attributeSettable(const Element& element, std::string_view attribute) override;
  // AT-SPI keeps one reply time-out per process: the last one set applies to every later
  // read, of any element.
  bool setMessagingTimeout(const Element& element, double seconds) override;
  // Asked of the system-wide element: the deepest component at the point in the frontmost
  // application's windows; asked of an application element: in that application's windows.
  AXRead copyElementAtPosition(const Element& element, Point point) override;

  std::optional<std::vector<WindowEntry>> windowList() override;
  // The window manager's viewable client windows, frames with decorations, behind the
  // viewable unmanaged ones (menus, tooltips, popups); no accessibility call.
  std::optional<std::vector<Rect>> windowFrames() override;
  std::vector<Rect> activeDisplays() override { return windows_->displayBounds(); }
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    return windows_->displayIdentifiers();
  }
  std::optional<Rect> mainDisplayWorkArea() override { return windows_->mainWorkArea(); }
  std::optional<RgbaImage> captureScreen(const Rect& area) override {
    return windows_->capture(area);
  }

  AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) override;

  // Keyboard and pointer input goes through XTest (x11_input.h). Events aimed at a process
  // go to its window after the window manager has made it the active one and that was
  // checked; when it cannot be made active nothing is sent.
  std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                         std::u16string text) override;
  void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) override;
  void postKeyEvent(const KeyEvent& event) override;
  // Another window than the target's (by its title) is the active one (named by its title
  // and process), or a
  // client holds the keyboard grabbed (a prompt, an open menu; X does not tell whose, so a
  // grab counts also when the process itself holds it). A grab is found by trying one for a
  // moment; within a burst of typed keys the answer is reused while the X server reports no
  // focus event and no change of the active window.
  std::optional<std::string> keyboardHeldElsewhere(ProcessId pid, const Element& window) override;
  std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button, Point location) override;
  void postMouseEvent(const MouseEvent& event) override;
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels, EventFlags flags) override;
  void postScrollEvent(const ScrollEvent& event) override;
  std::optional<Point> pointerLocation() override;

  // The CLIPBOARD selection (x11_clipboard.h).
  std::int64_t pasteboardChangeCount() override;
  std::vector<std::vector<PasteboardType>> pasteboardItems() override;
  PasteboardRead readPasteboard(std::size_t item, std::string_view type, std::uint64_t maxBytes) override;
  void clearPasteboard() override;
  bool writePasteboard(const std::vector<PasteboardItem>& items) override;

  // _NET_ACTIVE_WINDOW for the process's front window (every window first with
  // "all_windows"), true only when the window manager made it active.
  bool activateApplication(ProcessId pid, const std::vector<std::string>& options) override;
  // A running application that matches is brought forward; otherwise GIO launches it
  // (x11_workspace.h).
  LaunchOutcome launchApplication(LaunchKind kind, const std::string& target) override;
  // _NET_CLOSE_WINDOW to every window of the process; false when it has none.
  bool terminateApplication(ProcessId pid) override;
  bool openURL(const std::string& url) override;
  std::optional<std::string> desktopPicture(std::size_t display) override;
  Json desktopPictureOptions(std::size_t display) override;
  std::optional<std::string> setDesktopPicture(std::size_t display, const std::string& path,
                                               const Json& options) override;
  std::vector<std::string> installedPictureFolders() override;
  // The window manager's EWMH desktops (x11_window_server.h).
  std::optional<Workspaces> workspaces() override;
  bool showWorkspace(std::size_t index) override;
  // The session bus's StatusNotifierWatcher and its items' dbusmenus, and the owner of
  // org.freedesktop.Notifications (status_notifier_host.h).
  std::optional<std::vector<StatusItem>> statusItems() override;
  Result<std::vector<StatusMenuEntry>> openStatusItemMenu(const std::string& id) override;
  std::optional<ProcessId> notificationServer() override;
  // The user's presses (x11_event_listener.h), heard on the listener's own thread: a
  // kListener monitor hears them there, a kPump one from pump(); activations from pump().
  // The monitor cannot start without the RECORD extension.
  std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers handlers) override;
  std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler handler) override;
  // The lock state and sleep from logind over the system bus, display sleep from the DPMS
  // power level (x11_session_monitor.h), taken in by pump().
  bool screenLocked() override;
  std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler handler) override;
  // The window's XComposite pixmap, or a crop of the root capture where the server has no
  // Composite extension (x11_window_capture.h).
  bool windowCaptureAvailable() override { return true; }
  std::optional<RgbaImage> captureWindow(std::int64_t windowId) override;
  bool captureWindowInto(std::int64_t windowId, RgbaImage& picture) override;
  // The displays with their identifiers; the scale factor is 1.
  std::vector<StreamDisplay> streamDisplays() override;
  // A grab loop on its own thread and connection (x11_screen_stream.h).
  Result<std::unique_ptr<ScreenStream>> openScreenStream(const ScreenStreamSettings& settings,
                                                         ScreenStreamHandlers handlers) override;
  // An X11ScreenStreamSource on this desktop's display (x11_screen_stream.h).
  std::shared_ptr<ScreenStreamSource> screenStreamSource() override;

  // The pid of the program the last launch started, when GIO told it.
  std::optional<ProcessId> lastLaunchedPid() const { return lastLaunchedPid_; }

 private:
  class Observer;
  using Accessibility = AccessibilityState;  // the AT-SPI side: element table, caches, listeners
  using Resolved = ResolvedElement;
  using FocusBurst = FocusBurstReads;  // what a run of typed keys may reuse while the focus stays put
  class AttributeReading;  // one read of one element's attribute

  // Opens the stored toolkit-accessibility setting and its restore record in the engine's
  // state folder, and puts back what a killed process left in that record.
  void keepAccessibilitySettingForSession();
  // Right before switching the session's accessibility on: remembers the stored setting in
  // the holders' record. False, with switchRefusal_ saying why, when the record cannot be
  // kept or the user turned the switch off while it was held: the switch must not be made
  // then.
  bool mayRecordSwitch();

  X11Desktop(std::unique_ptr<X11WindowServer> windows, std::string displayName,
             Environment environment, DesktopOptions options);
  // Makes the process's front window the active one unless it is; true when it is then.
  bool focusProcess(ProcessId pid);
  // Makes `window` of the process the active one; true once it is and holds the keyboard
  // focus, within the window manager's bound.
  bool activateWindow(ProcessId pid, std::uint64_t window);
  // Waits (at most a second) until the owner of _NET_ACTIVE_WINDOW belongs to the
  // process and holds the keyboard focus, asking again for `window` while it does not.
  bool awaitActive(ProcessId pid, std::uint64_t window);
  // The client window of the process that bears the title (a window element's).
  std::optional<std::uint64_t> clientWindowFor(ProcessId pid, const std::string& title);
  // Whether a top-level accessibility window of the process (its title, its frame in global
  // points) is drawn on the X server: a viewable, not minimized window of the process that
  // the window manager lists bears its title or lies where it does (within a shadow's or a
  // decoration's width), or a viewable unmanaged window (a menu, a popup) holds its centre.
  // Toolkits keep windows that X never showed (Chromium's omnibox popups) as shown. Where
  // the X side cannot tell (no managed list, no window naming the process), it is drawn.
  bool drawnOnX(ProcessId pid, const std::string& title, const Rect& frame);
  // Whether the element is a top-level window that X does not show (drawnOnX); asked of the
  // X server once per window in a walk. False for any other element.
  bool undrawnWindow(AtspiAccessible* accessible);
  // Marks `children` as inside a window X does not show when `parent` is one or is inside
  // one: each then reads hidden, however a walk read it, without a question of its own.
  void markInsideUndrawn(AtspiAccessible* parent, const std::vector<Element>& children);
  Resolved resolve(const Element& element);
  // A window that reports children and gives none (Chromium's before a screen reader's
  // question, atspi_wake.h) is asked as a screen reader asks, and its children awaited, at
  // most a few seconds once per application. True when it gives a child now; any other
  // element is left alone (false).
  bool wakeWindowContents(AtspiAccessible* window);
  // Writes `text` into a text field whose toolkit takes no written text (Chromium's and
  // WebKitGTK's pages offer no EditableText) as a person does: the field's window made the
  // active one, the focus on the field, its whole text selected and `text` typed over it (for
  // an empty text, the selection deleted); then waits, at most two seconds, until the field
  // reads `text`. Nothing is typed unless the field holds the focus and its whole text is
  // selected: kAXErrorCannotComplete.
  AXError typeIntoField(const Resolved& field, const std::string& text);
  AXRead readAttribute(const Resolved& resolved, std::string_view attribute);
  AXRead readSystemWide(std::string_view attribute);
  // The running applications, or only the record of `only` (none when it is not one); a
  // burst of typed keys reuses the list it read first.
  std::vector<RunningApplication> collectApplications(std::optional<ProcessId> only = std::nullopt);
  // Reads them afresh; with `only`, no other application is asked anything.
  std::vector<RunningApplication> scanApplications(std::optional<ProcessId> only);
  // Hands the pending notifications to their observers; how many reached one.
  std::size_t deliver();
  // The main display's top-left corner in root coordinates.
  Point mainOrigin();
  // The monitors' rectangles in root coordinates, read with the main display's origin.
  const std::vector<Rect>& monitorRects();
  // The reads of the current burst of typed keys, or nothing outside one: a burst lasts
  // while keys keep coming and neither the X server nor the accessibility bus says the
  // focus may have moved; a new one starts watching before anything is read for it.
  FocusBurst* focusBurst();
  // Ends the burst: the next reads ask again.
  void endFocusBurst();

  SystemClock clock_;
  std::unique_ptr<X11WindowServer> windows_;
  std::unique_ptr<Accessibility> accessibility_;
  // The stored toolkit-accessibility setting and what keeps it as the user had it; null
  // without an accessibility bus, the setting's schema or a state folder.
  std::unique_ptr<StoredBooleanSetting> storedAccessibility_;
  std::unique_ptr<SessionOnlySetting> sessionOnlyAccessibility_;
  // Why the switch may not be made: the record of its holders cannot be kept (its folder
  // cannot be made or written), or the user turned it off while it was held; empty while
  // nothing stands in the way.
  std::string switchRefusal_;
  // Set by close(): nothing is switched on any more.
  std::atomic<bool> closed_{false};
  // Connections of their own, opened at first use: input at the first event or pointer
  // read, the pasteboard at its first call, the focus watch when a burst of typed keys
  // starts. Observing the desktop opens none of them.
  OpenedOnFirstUse<X11Input> input_;
  OpenedOnFirstUse<X11Clipboard> clipboard_;
  OpenedOnFirstUse<X11FocusWatch> focusWatch_;
  std::unique_ptr<FocusBurst> burst_;
  std::optional<ProcessId> lastLaunchedPid_;
  Point origin_;
  std::vector<Rect> monitorRects_;
  std::optional<MonotonicTime> originAt_;

  // The listening side (x11_desktop_feeds.cc).
  // The listener, opened at first use; null when it cannot be.
  X11EventListener* eventListener();
  void takeInFeeds();
  std::string displayName_;
  const Environment environment_;
  const DesktopOptions options_;
  // Declared before the listener, whose thread feeds it until the listener is gone.
  DesktopListeners listeners_;
  // The main display's origin as the listener's thread takes it off heard points.
  std::mutex heardOriginMutex_;
  Point heardOrigin_;
  std::unique_ptr<X11EventListener> listener_;
  bool listenerTried_ = false;
  std::atomic<bool> activationSeen_{false};

  // The session side (x11_desktop_session.cc): opened at first use.
  X11SessionMonitor& sessionMonitor();
  void takeInSession();
  std::unique_ptr<X11SessionMonitor> session_;
  std::unique_ptr<X11WindowCapture> windowCapture_;
  bool windowCaptureTried_ = false;
};

}  // namespace orvanel::platform::x11
