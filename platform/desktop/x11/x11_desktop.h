// X11Desktop: the desktop of a real X11 session. Windows, the frontmost application,
// displays and capture come from the X server and its EWMH window manager
// (x11_window_server.h); applications, the accessibility tree, actions, attribute writes and
// observers come from AT-SPI 2 over the accessibility bus. Input, the pasteboard and the
// workspace's launches are not served yet: they behave as without a desktop.
//
// Calls come from one thread, the one that pumps; AT-SPI events are taken in only by pump()
// and reach observers' handlers there. Every accessibility request is bounded by a short
// bus timeout; an application that did not answer in time answers kAXErrorCannotComplete
// for a while without being asked again, so it cannot stall the others.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/x11/x11_window_server.h"

namespace orvanel::platform::x11 {

class X11Desktop final : public Desktop {
 public:
  // Opens the display (`displayName`, e.g. ":0"). The accessibility bus is joined too when
  // it answers; without it the window list, displays and capture still work and every
  // accessibility call answers kAXErrorAPIDisabled. The error names the display.
  static Result<std::unique_ptr<X11Desktop>> open(const std::string& displayName);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  Clock& clock() override { return clock_; }
  // The accessibility bus answers and toolkit accessibility is on (org.a11y.Status
  // IsEnabled).
  bool accessibilityTrusted() override;
  // Says whether the accessibility bus is missing or toolkit accessibility is off, and how
  // to turn it on; the backend never changes that setting itself.
  std::string accessibilityAdvice() override;
  // The display can be read.
  bool screenCaptureAllowed() override;
  void pump(std::uint64_t nanoseconds) override;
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
  AXSettable attributeSettable(const Element& element, std::string_view attribute) override;
  // AT-SPI keeps one reply time-out per process: the last one set applies to every later
  // read, of any element.
  bool setMessagingTimeout(const Element& element, double seconds) override;
  // Asked of the system-wide element: the deepest component at the point in the frontmost
  // application's windows; asked of an application element: in that application's windows.
  AXRead copyElementAtPosition(const Element& element, Point point) override;

  std::optional<std::vector<WindowEntry>> windowList() override;
  std::optional<Rect> mainDisplayBounds() override { return windows_->mainBounds(); }
  std::vector<Rect> activeDisplays() override { return windows_->displayBounds(); }
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    return windows_->displayIdentifiers();
  }
  std::optional<Rect> mainDisplayWorkArea() override { return windows_->mainWorkArea(); }
  std::optional<RgbaImage> captureScreen(const Rect& area) override {
    return windows_->capture(area);
  }

  AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) override;

  std::optional<KeyEvent> createKeyEvent(bool, KeyCode, EventFlags, std::u16string) override {
    return std::nullopt;
  }
  void postKeyEventToProcess(ProcessId, const KeyEvent&) override {}
  void postKeyEvent(const KeyEvent&) override {}
  std::optional<MouseEvent> createMouseEvent(MouseEventKind, int, Point) override {
    return std::nullopt;
  }
  void postMouseEvent(const MouseEvent&) override {}
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t>, EventFlags) override {
    return std::nullopt;
  }
  void postScrollEvent(const ScrollEvent&) override {}
  std::optional<Point> pointerLocation() override { return std::nullopt; }
  std::int64_t pasteboardChangeCount() override { return 0; }
  std::vector<std::vector<PasteboardType>> pasteboardItems() override { return {}; }
  PasteboardRead readPasteboard(std::size_t, std::string_view, std::uint64_t) override {
    return PasteboardRead{};
  }
  void clearPasteboard() override {}
  bool writePasteboard(const std::vector<PasteboardItem>&) override { return false; }
  bool activateApplication(ProcessId, const std::vector<std::string>&) override { return false; }
  LaunchOutcome launchApplication(LaunchKind, const std::string&) override {
    return LaunchOutcome{LaunchOutcome::Status::kDidNotSucceed, ""};
  }
  bool terminateApplication(ProcessId) override { return false; }
  bool openURL(const std::string&) override { return false; }
  // Desktop pictures come with the input calls; until then they answer as without a desktop.
  std::optional<std::string> desktopPicture(std::size_t) override { return std::nullopt; }
  Json desktopPictureOptions(std::size_t) override { return Json::object(); }
  std::optional<std::string> setDesktopPicture(std::size_t, const std::string&, const Json&) override {
    return "no desktop";
  }
  std::vector<std::string> installedPictureFolders() override { return {}; }

 private:
  class Observer;
  struct Accessibility;  // the AT-SPI side: element table, caches, listeners
  struct Resolved;

  explicit X11Desktop(std::unique_ptr<X11WindowServer> windows);
  Resolved resolve(const Element& element);
  AXRead readAttribute(const Resolved& resolved, std::string_view attribute);
  AXRead readSystemWide(std::string_view attribute);
  std::vector<RunningApplication> collectApplications();
  // Hands the pending notifications to their observers; how many reached one.
  std::size_t deliver();
  // The main display's top-left corner in root coordinates.
  Point mainOrigin();

  SystemClock clock_;
  std::unique_ptr<X11WindowServer> windows_;
  std::unique_ptr<Accessibility> accessibility_;
  Point origin_;
  std::optional<std::uint64_t> originAt_;
};

}  // namespace orvanel::platform::x11
