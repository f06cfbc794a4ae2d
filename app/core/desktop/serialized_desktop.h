// SerializedDesktop: the app's one desktop backend, made safe to call from several threads
// (the loop thread, each screen-context worker, the pointing worker and each picture grab)
// by letting one call in at a time. Observers made through it are not serialized: use them
// on the loop thread only.
#pragma once

#include <mutex>

#include "platform/desktop/desktop.h"

namespace orvanel::app {

class SerializedDesktop final : public platform::Desktop {
 public:
  // `inner` must outlive this object.
  explicit SerializedDesktop(platform::Desktop& inner) : inner_(inner) {}
  SerializedDesktop(const SerializedDesktop&) = delete;
  SerializedDesktop& operator=(const SerializedDesktop&) = delete;

  using ProcessId = platform::ProcessId;
  using RunningApplication = platform::RunningApplication;
  using Element = platform::Element;
  using AXRead = platform::AXRead;
  using AXCount = platform::AXCount;
  using AXActionNames = platform::AXActionNames;
  using AXError = platform::AXError;
  using AXValue = platform::AXValue;
  using AXPid = platform::AXPid;
  using AXSettable = platform::AXSettable;
  using WindowEntry = platform::WindowEntry;
  using Rect = platform::Rect;
  using Point = platform::Point;
  using RgbaImage = platform::RgbaImage;
  using AXObserverCreation = platform::AXObserverCreation;
  using AXNotificationHandler = platform::AXNotificationHandler;
  using KeyEvent = platform::KeyEvent;
  using KeyCode = platform::KeyCode;
  using EventFlags = platform::EventFlags;
  using MouseEvent = platform::MouseEvent;
  using MouseEventKind = platform::MouseEventKind;
  using ScrollEvent = platform::ScrollEvent;
  using PasteboardType = platform::PasteboardType;
  using PasteboardRead = platform::PasteboardRead;
  using PasteboardItem = platform::PasteboardItem;
  using LaunchOutcome = platform::LaunchOutcome;
  using LaunchKind = platform::LaunchKind;

  Clock& clock() override { return inner_.clock(); }
  bool accessibilityTrusted() override {
    const std::lock_guard lock(mutex_);
    return inner_.accessibilityTrusted();
  }
  bool screenCaptureAllowed() override {
    const std::lock_guard lock(mutex_);
    return inner_.screenCaptureAllowed();
  }
  std::string accessibilityAdvice() override {
    const std::lock_guard lock(mutex_);
    return inner_.accessibilityAdvice();
  }
  void pump(std::uint64_t nanoseconds) override {
    const std::lock_guard lock(mutex_);
    inner_.pump(nanoseconds);
  }
  bool pumpUntilNotification(std::uint64_t nanoseconds) override {
    const std::lock_guard lock(mutex_);
    return inner_.pumpUntilNotification(nanoseconds);
  }
  std::vector<RunningApplication> runningApplications() override {
    const std::lock_guard lock(mutex_);
    return inner_.runningApplications();
  }
  std::optional<RunningApplication> frontmostApplication() override {
    const std::lock_guard lock(mutex_);
    return inner_.frontmostApplication();
  }
  std::optional<RunningApplication> applicationForPid(ProcessId pid) override {
    const std::lock_guard lock(mutex_);
    return inner_.applicationForPid(pid);
  }
  Element systemWideElement() override {
    const std::lock_guard lock(mutex_);
    return inner_.systemWideElement();
  }
  Element applicationElement(ProcessId pid) override {
    const std::lock_guard lock(mutex_);
    return inner_.applicationElement(pid);
  }
  AXRead copyAttributeValue(const Element& element, std::string_view attribute) override {
    const std::lock_guard lock(mutex_);
    return inner_.copyAttributeValue(element, attribute);
  }
  AXCount attributeValueCount(const Element& element, std::string_view attribute) override {
    const std::lock_guard lock(mutex_);
    return inner_.attributeValueCount(element, attribute);
  }
  AXRead copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                             std::int64_t maxValues) override {
    const std::lock_guard lock(mutex_);
    return inner_.copyAttributeValues(element, attribute, index, maxValues);
  }
  AXActionNames actionNames(const Element& element) override {
    const std::lock_guard lock(mutex_);
    return inner_.actionNames(element);
  }
  AXError performAction(const Element& element, std::string_view action) override {
    const std::lock_guard lock(mutex_);
    return inner_.performAction(element, action);
  }
  AXError setAttributeValue(const Element& element, std::string_view attribute,
                            const AXValue& value) override {
    const std::lock_guard lock(mutex_);
    return inner_.setAttributeValue(element, attribute, value);
  }
  AXPid elementPid(const Element& element) override {
    const std::lock_guard lock(mutex_);
    return inner_.elementPid(element);
  }
  AXSettable attributeSettable(const Element& element, std::string_view attribute) override {
    const std::lock_guard lock(mutex_);
    return inner_.attributeSettable(element, attribute);
  }
  bool setMessagingTimeout(const Element& element, double seconds) override {
    const std::lock_guard lock(mutex_);
    return inner_.setMessagingTimeout(element, seconds);
  }
  AXRead copyElementAtPosition(const Element& element, Point point) override {
    const std::lock_guard lock(mutex_);
    return inner_.copyElementAtPosition(element, point);
  }
  std::optional<std::vector<WindowEntry>> windowList() override {
    const std::lock_guard lock(mutex_);
    return inner_.windowList();
  }
  std::optional<Rect> mainDisplayBounds() override {
    const std::lock_guard lock(mutex_);
    return inner_.mainDisplayBounds();
  }
  std::vector<Rect> activeDisplays() override {
    const std::lock_guard lock(mutex_);
    return inner_.activeDisplays();
  }
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    const std::lock_guard lock(mutex_);
    return inner_.activeDisplayIdentifiers();
  }
  std::optional<Rect> mainDisplayWorkArea() override {
    const std::lock_guard lock(mutex_);
    return inner_.mainDisplayWorkArea();
  }
  std::optional<RgbaImage> captureScreen(const Rect& area) override {
    const std::lock_guard lock(mutex_);
    return inner_.captureScreen(area);
  }
  AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) override {
    const std::lock_guard lock(mutex_);
    return inner_.createObserver(pid, handler);
  }
  std::optional<KeyEvent> createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                         std::u16string text) override {
    const std::lock_guard lock(mutex_);
    return inner_.createKeyEvent(keyDown, keyCode, flags, text);
  }
  void postKeyEventToProcess(ProcessId pid, const KeyEvent& event) override {
    const std::lock_guard lock(mutex_);
    inner_.postKeyEventToProcess(pid, event);
  }
  void postKeyEvent(const KeyEvent& event) override {
    const std::lock_guard lock(mutex_);
    inner_.postKeyEvent(event);
  }
  std::optional<MouseEvent> createMouseEvent(MouseEventKind kind, int button,
                                             Point location) override {
    const std::lock_guard lock(mutex_);
    return inner_.createMouseEvent(kind, button, location);
  }
  void postMouseEvent(const MouseEvent& event) override {
    const std::lock_guard lock(mutex_);
    inner_.postMouseEvent(event);
  }
  std::optional<ScrollEvent> createScrollEvent(std::vector<std::int32_t> wheels,
                                               EventFlags flags) override {
    const std::lock_guard lock(mutex_);
    return inner_.createScrollEvent(wheels, flags);
  }
  void postScrollEvent(const ScrollEvent& event) override {
    const std::lock_guard lock(mutex_);
    inner_.postScrollEvent(event);
  }
  std::optional<Point> pointerLocation() override {
    const std::lock_guard lock(mutex_);
    return inner_.pointerLocation();
  }
  std::int64_t pasteboardChangeCount() override {
    const std::lock_guard lock(mutex_);
    return inner_.pasteboardChangeCount();
  }
  std::vector<std::vector<PasteboardType>> pasteboardItems() override {
    const std::lock_guard lock(mutex_);
    return inner_.pasteboardItems();
  }
  PasteboardRead readPasteboard(std::size_t item, std::string_view type,
                                std::uint64_t maxBytes) override {
    const std::lock_guard lock(mutex_);
    return inner_.readPasteboard(item, type, maxBytes);
  }
  void clearPasteboard() override {
    const std::lock_guard lock(mutex_);
    inner_.clearPasteboard();
  }
  bool writePasteboard(const std::vector<PasteboardItem>& items) override {
    const std::lock_guard lock(mutex_);
    return inner_.writePasteboard(items);
  }
  bool activateApplication(ProcessId pid, const std::vector<std::string>& options) override {
    const std::lock_guard lock(mutex_);
    return inner_.activateApplication(pid, options);
  }
  LaunchOutcome launchApplication(LaunchKind kind, const std::string& target) override {
    const std::lock_guard lock(mutex_);
    return inner_.launchApplication(kind, target);
  }
  bool terminateApplication(ProcessId pid) override {
    const std::lock_guard lock(mutex_);
    return inner_.terminateApplication(pid);
  }
  bool openURL(const std::string& url) override {
    const std::lock_guard lock(mutex_);
    return inner_.openURL(url);
  }
  std::optional<std::string> desktopPicture(std::size_t display) override {
    const std::lock_guard lock(mutex_);
    return inner_.desktopPicture(display);
  }
  Json desktopPictureOptions(std::size_t display) override {
    const std::lock_guard lock(mutex_);
    return inner_.desktopPictureOptions(display);
  }
  std::optional<std::string> setDesktopPicture(std::size_t display, const std::string& path,
                                               const Json& options) override {
    const std::lock_guard lock(mutex_);
    return inner_.setDesktopPicture(display, path, options);
  }
  std::vector<std::string> installedPictureFolders() override {
    const std::lock_guard lock(mutex_);
    return inner_.installedPictureFolders();
  }
  // The monitor, the registration and the stream are not serialized either: their handlers
  // run inside pump() (which holds the lock) or on the stream's own thread.
  std::unique_ptr<platform::InputMonitor> startInputMonitor(
      platform::InputMonitorHandlers handlers) override {
    const std::lock_guard lock(mutex_);
    return inner_.startInputMonitor(std::move(handlers));
  }
  std::unique_ptr<platform::DesktopSubscription> observeActivations(
      platform::ActivationHandler handler) override {
    const std::lock_guard lock(mutex_);
    return inner_.observeActivations(std::move(handler));
  }
  bool screenLocked() override {
    const std::lock_guard lock(mutex_);
    return inner_.screenLocked();
  }
  std::unique_ptr<platform::DesktopSubscription> observeSessionEvents(
      platform::SessionEventHandler handler) override {
    const std::lock_guard lock(mutex_);
    return inner_.observeSessionEvents(std::move(handler));
  }
  bool windowCaptureAvailable() override {
    const std::lock_guard lock(mutex_);
    return inner_.windowCaptureAvailable();
  }
  std::optional<RgbaImage> captureWindow(std::int64_t windowId) override {
    const std::lock_guard lock(mutex_);
    return inner_.captureWindow(windowId);
  }
  bool screenStreamPreflight() override {
    const std::lock_guard lock(mutex_);
    return inner_.screenStreamPreflight();
  }
  std::vector<platform::StreamDisplay> streamDisplays() override {
    const std::lock_guard lock(mutex_);
    return inner_.streamDisplays();
  }
  Result<std::unique_ptr<platform::ScreenStream>> openScreenStream(
      const platform::ScreenStreamSettings& settings,
      platform::ScreenStreamHandlers handlers) override {
    const std::lock_guard lock(mutex_);
    return inner_.openScreenStream(settings, std::move(handlers));
  }

 private:
  platform::Desktop& inner_;
  // Recursive: an observer's handler, run inside pump(), may call back in.
  std::recursive_mutex mutex_;
};

}  // namespace orvanel::app
