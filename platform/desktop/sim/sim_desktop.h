// SimDesktop: a deterministic desktop described by a scene (docs/simulated-desktop.md).
// Its accessibility tree, workspace and window list answer from the scene's state; calls
// that act run the element's scripted reactions and land in an event log; its clock is
// virtual and advances only when the engine sleeps or pumps through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_listeners.h"
#include "platform/desktop/sim/scene_model.h"
#include "platform/desktop/sim/sim_screen_stream.h"

namespace orvanel::platform::sim {

// The virtual uptime at which every scene starts: 1000 s.
inline constexpr std::uint64_t kSceneStartUptimeNs = 1'000'000'000'000;

class SimDesktop final : public Desktop {
 public:
  // Takes a loaded scene. With an event log path (absolute), every call that acts is also
  // appended to that file; the file is opened here and the error names it when it cannot be.
  static Result<std::unique_ptr<SimDesktop>> create(SceneModel scene,
                                                    const std::optional<std::string>& eventLogPath);

  explicit SimDesktop(SceneModel scene);
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  Clock& clock() override { return clock_; }
  // A scene whose accessibility is on request has it switched on at the first ask, until
  // close().
  bool accessibilityTrusted() override;
  bool takeAccessibilityEnabledNow() override { return std::exchange(accessibilityEnabledNow_, false); }
  // The application's "exposes_nothing" text while its element has no children.
  std::string emptyApplicationAdvice(ProcessId pid) override;
  bool screenCaptureAllowed() override { return scene_.screenCapture; }
  void pump(std::uint64_t nanoseconds) override { advance(nanoseconds); }
  // A scene's accessibility that this desktop switched on is off again, on request as
  // before, and is switched on no more.
  void close() override;
  // Advances like pump but stops at the virtual time of the first notification handed to an
  // observer (notifications already queued are handed over at once, without advancing).
  bool pumpUntilNotification(std::uint64_t nanoseconds) override;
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
  // Settable exactly when the element's "settable" lists the attribute.
  AXSettable attributeSettable(const Element& element, std::string_view attribute) override;
  // Kept per element; accepted for any live element and any positive time.
  bool setMessagingTimeout(const Element& element, double seconds) override;
  // The hit test of hitTest(), asked of the system-wide element or an application element
  // (which answers only for its own elements); -25212 when nothing is there.
  AXRead copyElementAtPosition(const Element& element, Point point) override;
  std::optional<std::vector<WindowEntry>> windowList() override { return scene_.windows; }
  std::vector<Rect> activeDisplays() override;
  // The displays numbered 1, 2, … in the scene's order.
  std::vector<std::uint32_t> activeDisplayIdentifiers() override;
  // The first display's "work_area", by default its bounds.
  std::optional<Rect> mainDisplayWorkArea() override;
  // Draws the framebuffer (framebuffer_renderer.h, through the imaging module). The scene's
  // "capture_fault" turns this into no image ("no_image") or a picture of 16385 by 1 pixels
  // ("oversized_image"); a framebuffer PNG that cannot be decoded, or an imaging module that
  // cannot be loaded, also gives no image.
  std::optional<RgbaImage> captureScreen(const Rect& area) override;
  // Fails with -25211 when accessibility is off, -25200 for an application whose scene sets
  // "observer_fails", -25202 for a process without an application. Registrations of names
  // in the application's "refuse_notifications" answer -25207.
  AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) override;

  // Input. Creations count per kind against the scene's "refuse_events"; a refused one is
  // not logged. A key-down with text posted to a process appends the text to the value of
  // its application's focused, enabled text field or area, then runs the "text:" reactions;
  // a key-down without text runs the matching chord's reactions instead of its natural
  // effect (command+V pastes the pasteboard's plain text). Every mouse event moves the
  // pointer to its location plus "pointer_offset"; a release over the element its press
  // hit runs that element's click reactions.
  std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                         std::u16string text) override;
  void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) override;
  // Reaches the frontmost application as postKeyEventToProcess would reach its process (and
  // nothing when no application is frontmost); logged with "pid" null.
  void postKeyEvent(const KeyEvent& event) override;
  // The window a "keyboard_holder" effect named, while no later one released it; keys
  // posted meanwhile reach no application (they are logged with "result" -1).
  std::optional<std::string> keyboardHeldElsewhere(ProcessId, const Element&) override {
    return keyboardHolder_;
  }
  std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button,
                                             Point location) override;
  void postMouseEvent(const MouseEvent& event) override;
  // Scroll events count as "scroll" against "refuse_events"; posted ones hit-test like mouse
  // events (for the log) and have no reactions.
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels,
                                               EventFlags flags) override;
  void postScrollEvent(const ScrollEvent& event) override;
  std::optional<Point> pointerLocation() override { return pointer_; }

  // The pasteboard: every clear raises the change count by one, a write right after this
  // caller's own clear does not; "refuse_writes" refuses every write.
  std::int64_t pasteboardChangeCount() override { return scene_.pasteboard.changeCount; }
  std::vector<std::vector<PasteboardType>> pasteboardItems() override;
  PasteboardRead readPasteboard(std::size_t item, std::string_view type,
                                std::uint64_t maxBytes) override;
  void clearPasteboard() override;
  bool writePasteboard(const std::vector<PasteboardItem>& items) override;

  // Refused for an application the scene refuses to activate, or no running one; an
  // accepted activation makes it frontmost after its "delay_ms".
  bool activateApplication(ProcessId pid, const std::vector<std::string>& options) override;

  // The workspace (docs/simulated-desktop.md): a launch matches a running application or a
  // launchable by path, bundle identifier or name; a running match is activated, a
  // launchable one arrives after its delay. "launcher_error" makes every launch a launcher
  // that cannot be started. An accepted quit ends the application after its delay;
  // "refuse_open" refuses every address.
  LaunchOutcome launchApplication(LaunchKind kind, const std::string& target) override;
  bool terminateApplication(ProcessId pid) override;
  bool openURL(const std::string& url) override;

  // The element under a point: of the running, unhidden applications, the frontmost first,
  // then the others in the scene's order, the last element in depth-first pre-order whose
  // frame holds the point (left and top edges in, right and bottom out); nothing when none.
  std::optional<std::size_t> hitTest(Point point) const;

  // Advances the virtual clock, running due timeline entries and delayed effects in time
  // order (equal times in the order they were scheduled).
  // The scene's displays: "desktop_picture", "picture_options", and a set that is refused
  // ("refuse_picture", with "picture_error") or kept without effect ("keep_picture").
  std::optional<std::string> desktopPicture(std::size_t display) override;
  Json desktopPictureOptions(std::size_t display) override;
  std::optional<std::string> setDesktopPicture(std::size_t display, const std::string& path,
                                               const Json& options) override;
  std::vector<std::string> installedPictureFolders() override { return scene_.wallpaperFolders; }
  // The scene's "workspaces" ({"names", "current"}); a switch is logged as
  // {"kind": "workspace", "index", "result"} and shows the workspace at once.
  std::optional<Workspaces> workspaces() override { return scene_.workspaces; }
  bool showWorkspace(std::size_t index) override;
  // The scene's "status_items" ({"id", "title", "icon", "pid", "menu"}, a menu's entries
  // {"label", "enabled", "checked", "items"} numbered from 1 in the order written); opening
  // a menu is logged as {"kind": "status_menu", "id", "result"}.
  std::optional<std::vector<StatusItem>> statusItems() override;
  Result<std::vector<StatusMenuEntry>> openStatusItemMenu(const std::string& id) override;
  // The scene's "notification_server" pid.
  std::optional<ProcessId> notificationServer() override { return scene_.notificationServer; }

  // The user's input comes from the effects "user_click", "user_key", "user_type",
  // "user_chord" and "user_scroll"; "tap_disabled" sends the monitors the "disabled by the system" notice, and
  // a disabled monitor hears nothing until reenable(). None starts when the scene's
  // "permissions" set "input_monitoring" to false.
  std::unique_ptr<InputMonitor> startInputMonitor(InputMonitorHandlers handlers) override;
  // Every change of the frontmost application, by the effect "frontmost", an activation or
  // an arrival; from pump() (an activation taking effect at once is told at the next pump).
  std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler handler) override;
  // The lock state starts as the scene's "screen_locked"; the effects "screen_locked",
  // "displays_asleep" and "system_asleep" change the state they name, and each change is told
  // to the session listeners at the next pump (an effect that changes nothing tells nothing).
  bool screenLocked() override { return screenLocked_; }
  std::unique_ptr<DesktopSubscription> observeSessionEvents(SessionEventHandler handler) override;
  // The framebuffer inside the entry's "bounds" ({"X","Y","Width","Height"}, rounded to whole
  // points, at least 1 × 1), as captureScreen draws that rectangle; nothing for an unknown
  // window or an entry without usable bounds.
  bool windowCaptureAvailable() override { return true; }
  std::optional<RgbaImage> captureWindow(std::int64_t windowId) override;
  bool captureWindowInto(std::int64_t windowId, RgbaImage& picture) override;
  // The displays numbered 1, 2, … with their "scale".
  std::vector<StreamDisplay> streamDisplays() override;
  // Every minimum frame interval of the virtual clock (from the opening on) the stream draws
  // the display as captureScreen does, scales it to the stream's size and draws a small arrow
  // at the pointer; each sample is complete. The screen is taken as it is at the sample's
  // time, and drawn on the stream's own thread: advancing the clock never waits for a draw.
  // "stream_stop" stops every running stream.
  Result<std::unique_ptr<ScreenStream>> openScreenStream(const ScreenStreamSettings& settings,
                                                         ScreenStreamHandlers handlers) override;
  // The two calls above as a source: the scene's displays never change and the streams are
  // guarded, so they are safe from any thread while the clock goes on.
  std::shared_ptr<ScreenStreamSource> screenStreamSource() override;
  void advance(std::uint64_t nanoseconds);
  // Advances by at most `nanoseconds`; with `stopAtNotification`, returns as soon as one
  // notification has been handed to an observer. Answers whether one was.
  bool advanceUntil(std::uint64_t nanoseconds, bool stopAtNotification);

  // How an element's "read_delay_ms" passes: in real time by default (the reads come from
  // other threads than the one that pumps the virtual clock); tests may pass it their way.
  void setReadDelay(std::function<void(std::uint64_t nanoseconds)> wait) {
    readDelay_ = std::move(wait);
  }
  // The messaging time-out last set on the element, in seconds.
  std::optional<double> messagingTimeout(const Element& element) const {
    const auto found = messagingTimeouts_.find(element.identity());
    if (found == messagingTimeouts_.end()) return std::nullopt;
    return found->second;
  }
  static void realSleep(std::uint64_t nanoseconds);
  // Runs on the stream's thread before each sample is drawn; tests hold a draw with it.
  // Set it before opening the streams it should see.
  void setStreamDrawHook(std::function<void()> hook) {
    const std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    streamDrawHook_ = std::move(hook);
  }

  // The handle of a live scene element, for tests and later operations; a null handle
  // (reference 0) when the id names nothing.
  Element elementForId(const std::string& id) const;
  // Every acting call so far, as the event log's lines.
  const std::vector<Json>& events() const { return events_; }
  // Notifications posted by effects and by the simulator's own changes:
  // {"at_ms", "element", "notification"}.
  const std::vector<Json>& notifications() const { return notifications_; }
  const SceneModel& scene() const { return scene_; }
  // The observers not yet destroyed, and the notification names they hold in all.
  std::size_t liveObservers() const { return observers_.size(); }
  std::size_t observerRegistrations() const {
    std::size_t names = 0;
    for (const auto& [id, state] : observers_) names += state.names.size();
    return names;
  }

 private:
  class SimObserver;
  struct ObserverState {
    ProcessId pid = 0;
    std::set<std::string> names;
    AXNotificationHandler handler;
  };
  struct PendingNotification {
    std::uint64_t observer = 0;
    std::size_t node = 0;
    std::string name;
  };

  class VirtualClock final : public Clock {
   public:
    explicit VirtualClock(SimDesktop& desktop) : desktop_(desktop) {}
    MonotonicTime monotonicNow() const override {
      return MonotonicTime(static_cast<MonotonicTime::rep>(desktop_.now_));
    }
    WallTime wallNow() const override { return wall_.wallNow(); }
    void sleepFor(Duration duration) const override {
      desktop_.advance(static_cast<std::uint64_t>(std::max<Duration::rep>(0, duration.count())));
    }

   private:
    SimDesktop& desktop_;
    SystemClock wall_;
  };

  // The framebuffer's PNG, decoded once, on first use, by whichever thread draws first.
  class FramebufferPicture {
   public:
    explicit FramebufferPicture(std::optional<std::string> path) : path_(std::move(path)) {}
    // Nothing to draw when there is no PNG; false when it cannot be decoded.
    bool get(const RgbaImage*& picture);

   private:
    const std::optional<std::string> path_;
    std::once_flag once_;
    std::optional<RgbaImage> decoded_;
  };
  // What a capture of the screen draws from, taken at one moment: drawing from it needs
  // nothing else of the desktop, so a stream's thread can draw while the clock goes on.
  struct ScreenState {
    std::shared_ptr<const Json> framebuffer;
    std::vector<SimDisplay> displays;
    std::shared_ptr<FramebufferPicture> picture;
    std::optional<std::string> captureFault;
  };
  ScreenState screenState() const;
  static std::optional<RgbaImage> drawScreen(const ScreenState& state, const Rect& area);
  // The last picture captureScreen drew. Drawing is a pure function of the framebuffer
  // (replaced, never changed, by an effect), the displays' bounds and the area, so while
  // those are the same a capture hands out a copy instead of drawing again.
  struct DrawnScreen {
    std::shared_ptr<const Json> framebuffer;
    std::vector<Rect> displayBounds;
    Rect area;
    RgbaImage image;
  };
  std::optional<DrawnScreen> drawn_;
  // The picture captureScreen gives for `area`, kept in drawn_; none where it gives nothing.
  // Scenes with a capture fault are drawn afresh into `faulty`.
  const RgbaImage* drawnPicture(const Rect& area, std::optional<RgbaImage>& faulty);
  // The capture area of a listed window; none for an unknown window or unusable bounds.
  std::optional<Rect> windowArea(std::int64_t windowId) const;

  struct Scheduled {
    std::uint64_t dueNs = 0;
    std::uint64_t order = 0;
    Json effects;
  };

  // The node behind a handle, or the error every call on it answers.
  struct Resolved {
    AXError error = kAXErrorSuccess;
    SimNode* node = nullptr;  // null for the system-wide element
  };
  Resolved resolve(const Element& element);
  SimApp* appFor(ProcessId pid);
  Element handleFor(std::size_t index) const;
  AXRead readAttribute(const SimNode& node, std::string_view attribute);
  AXRead readSystemWide(std::string_view attribute);
  AXValue toAXValue(const Json& value) const;
  Json toSceneValue(const AXValue& value) const;
  // Runs a list of effects; answers the code of a "fail" effect when failures count.
  AXError runEffects(const Json& effects, bool failuresCount);
  void removeTree(std::size_t index);
  void schedule(std::uint64_t dueNs, const Json& effects);
  std::uint64_t virtualMs() const { return (now_ - kSceneStartUptimeNs) / 1'000'000; }
  void logEvent(Json event);
  // Records the notification and queues it for every observer of the element's process
  // that registered the name; with no such observer it is lost.
  void post(std::size_t node, const std::string& name);
  // Hands queued notifications to their observers, oldest first; answers how many reached
  // an observer.
  std::size_t deliverPending();
  // The natural effect and reactions of a posted key event in the process's application.
  void keyEventReaches(ProcessId pid, const KeyEvent& event);

  SceneModel scene_;
  bool accessibilityEnabledNow_ = false;  // switched on and not yet told
  // Guards the switch of the scene's accessibility, which close() may change from another
  // thread.
  std::mutex accessibilitySwitch_;
  bool switchedAccessibilityOn_ = false;
  bool closed_ = false;
  VirtualClock clock_{*this};
  std::uint64_t now_ = kSceneStartUptimeNs;
  std::optional<ProcessId> frontmostPid_;
  // Who holds the keyboard instead of the applications ("keyboard_holder" effects).
  std::optional<std::string> keyboardHolder_;
  std::vector<Scheduled> scheduled_;
  std::uint64_t scheduleOrder_ = 0;
  std::vector<Json> events_;
  std::vector<Json> notifications_;
  std::uint64_t sequence_ = 0;
  UniqueFd eventLog_;
  std::map<std::uint64_t, ObserverState> observers_;
  std::uint64_t nextObserver_ = 1;
  std::vector<PendingNotification> pending_;
  // The framebuffer as drawn now, shared with the draws still waiting; replaced, never
  // changed, when an effect draws on it.
  std::shared_ptr<const Json> framebuffer_;
  std::shared_ptr<FramebufferPicture> picture_;

  // Activation without its log line: refused for a terminated or refusing application.
  bool activate(ProcessId pid);
  // A launchable joins the running list; an application ends, keeping its record.
  void arrive(std::size_t launchable);
  void endApplication(ProcessId pid);

  // Counts a creation of the event kind; false when the scene refuses it.
  bool mayCreate(const std::string& kind);
  // Appends text to the value of the focused text field or area of the process's application.
  void typeIntoFocusedField(ProcessId pid, const std::string& text);
  // The first item's plain text when it is readable, valid UTF-8.
  std::optional<std::string> pasteboardPlainText() const;
  // Lets an element's read delay pass; false when its messaging time-out ran out first.
  bool waitForRead(const SimNode& node);
  void hitTestApplication(const SimApp& app, std::size_t node, Point point,
                          std::optional<std::size_t>& hit) const;

  // The user's input and what listens to it.
  struct StreamState {
    std::shared_ptr<SimStreamChannel> channel;
    Rect bounds;
    std::uint64_t dueNs = 0;
  };
  // Stamps the input with the virtual time and hands it to the monitors.
  void userInput(UserInput input);
  // The window of an element (its AXWindow ancestor, or itself) with its application.
  std::optional<InputWindow> inputWindowOf(std::size_t node) const;
  // The frontmost application's focused window, where its keys go.
  std::optional<InputWindow> focusedInputWindow() const;
  void userKey(KeyCode keyCode, EventFlags flags, const std::string& text);
  void userType(const std::string& text);
  void userChord(const std::string& chord);
  void userClick(Point point, int button);
  void tapDisabled();
  void userScroll(Point point);
  // Sets one of the session's states; a change is queued for the session listeners.
  void setSessionState(bool& state, bool value, SessionEvent on, SessionEvent off);
  void deliverSessionEvents();
  // Makes the application frontmost and tells the activation listeners when that changed.
  void setFrontmost(ProcessId pid);
  // Takes the entries with this id off the window list.
  void closeWindow(std::int64_t windowId);
  void deliverActivations();
  // Hands every stream due at or before `dueNs` a draw of the screen as it is now.
  void sampleStreams(std::uint64_t dueNs);
  std::optional<std::uint64_t> nextStreamDue() const;

  DesktopListeners listeners_;
  std::vector<std::optional<std::string>> pendingActivations_;
  std::vector<SessionEvent> pendingSessionEvents_;
  bool screenLocked_ = false;
  bool displaysAsleep_ = false;
  bool systemAsleep_ = false;
  // Streams are opened from any thread (a recorder restarting on its own) and from the
  // handlers that sampling and a stop call back into: the list is guarded, and walked by
  // index so that a stream opened meanwhile never invalidates the walk.
  mutable std::recursive_mutex streamsMutex_;
  std::vector<StreamState> streams_;
  std::function<void()> streamDrawHook_;

  std::optional<Point> pointer_;
  std::map<std::string, std::int64_t> created_;
  // The element each pressed button went down over (nothing: over no element).
  std::map<int, std::optional<std::size_t>> pressed_;
  // Messaging time-outs set on elements, by identity.
  std::map<std::uint64_t, double> messagingTimeouts_;
  std::function<void(std::uint64_t)> readDelay_ = realSleep;
  bool clearedByCaller_ = false;
};

}  // namespace orvanel::platform::sim
