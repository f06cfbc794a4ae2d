// A desktop that only has displays and a screen: it records every capture it is asked for
// and answers with a tiny picture of a chosen size, so limits can be tested without
// allocating the pictures they guard against.
#pragma once

#include <vector>

#include "base/clock.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine::testing {

class CaptureDesktopFake final : public platform::Desktop {
 public:
  std::vector<platform::Rect> displays;
  std::vector<platform::Rect> captured;
  // The window ids of every window capture asked for.
  std::vector<std::int64_t> capturedWindows;
  // The picture every capture answers; none means "no image". Its size need not match.
  std::optional<platform::RgbaImage> picture = platform::RgbaImage{1, 1, {0, 0, 0, 255}};

  Clock& clock() override { return clock_; }
  bool accessibilityTrusted() override { return true; }
  bool screenCaptureAllowed() override { return true; }
  void pump(std::uint64_t) override {}
  bool pumpUntilNotification(std::uint64_t) override { return false; }
  std::vector<platform::RunningApplication> runningApplications() override { return {}; }
  std::optional<platform::RunningApplication> frontmostApplication() override { return {}; }
  std::optional<platform::RunningApplication> applicationForPid(platform::ProcessId) override {
    return {};
  }
  platform::Element systemWideElement() override { return {}; }
  platform::Element applicationElement(platform::ProcessId) override { return {}; }
  platform::AXRead copyAttributeValue(const platform::Element&, std::string_view) override {
    return {};
  }
  platform::AXCount attributeValueCount(const platform::Element&, std::string_view) override {
    return {};
  }
  platform::AXRead copyAttributeValues(const platform::Element&, std::string_view, std::int64_t,
                                       std::int64_t) override {
    return {};
  }
  platform::AXActionNames actionNames(const platform::Element&) override { return {}; }
  platform::AXError performAction(const platform::Element&, std::string_view) override {
    return platform::kAXErrorFailure;
  }
  platform::AXError setAttributeValue(const platform::Element&, std::string_view,
                                      const platform::AXValue&) override {
    return platform::kAXErrorFailure;
  }
  platform::AXPid elementPid(const platform::Element&) override { return {}; }
  platform::AXSettable attributeSettable(const platform::Element&, std::string_view) override {
    return {};
  }
  bool setMessagingTimeout(const platform::Element&, double) override { return true; }
  platform::AXRead copyElementAtPosition(const platform::Element&, platform::Point) override {
    return {};
  }
  std::optional<std::vector<platform::WindowEntry>> windowList() override { return {}; }
  std::optional<platform::Rect> mainDisplayBounds() override {
    if (displays.empty()) return std::nullopt;
    return displays.front();
  }
  std::vector<platform::Rect> activeDisplays() override { return displays; }
  // Numbered 1, 2, … in order.
  std::vector<std::uint32_t> activeDisplayIdentifiers() override {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < displays.size(); ++i) {
      ids.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return ids;
  }
  std::optional<platform::Rect> mainDisplayWorkArea() override { return mainDisplayBounds(); }
  std::optional<platform::RgbaImage> captureScreen(const platform::Rect& area) override {
    captured.push_back(area);
    return picture;
  }
  platform::AXObserverCreation createObserver(platform::ProcessId,
                                              platform::AXNotificationHandler) override {
    return {};
  }
  std::optional<platform::KeyEvent> createKeyEvent(bool, platform::KeyCode, platform::EventFlags,
                                                   std::u16string) override {
    return {};
  }
  void postKeyEventToProcess(platform::ProcessId, const platform::KeyEvent&) override {}
  void postKeyEvent(const platform::KeyEvent&) override {}
  std::optional<platform::MouseEvent> createMouseEvent(platform::MouseEventKind, int,
                                                       platform::Point) override {
    return {};
  }
  void postMouseEvent(const platform::MouseEvent&) override {}
  std::optional<platform::ScrollEvent> createScrollEvent(std::vector<std::int32_t>,
                                                         platform::EventFlags) override {
    return {};
  }
  void postScrollEvent(const platform::ScrollEvent&) override {}
  std::optional<platform::Point> pointerLocation() override { return {}; }
  std::int64_t pasteboardChangeCount() override { return 0; }
  std::vector<std::vector<platform::PasteboardType>> pasteboardItems() override { return {}; }
  platform::PasteboardRead readPasteboard(std::size_t, std::string_view, std::uint64_t) override {
    return {};
  }
  void clearPasteboard() override {}
  bool writePasteboard(const std::vector<platform::PasteboardItem>&) override { return false; }
  bool activateApplication(platform::ProcessId, const std::vector<std::string>&) override {
    return false;
  }
  platform::LaunchOutcome launchApplication(platform::LaunchKind, const std::string&) override {
    return {};
  }
  bool terminateApplication(platform::ProcessId) override { return false; }
  bool openURL(const std::string&) override { return false; }
  std::optional<std::string> desktopPicture(std::size_t) override { return std::nullopt; }
  Json desktopPictureOptions(std::size_t) override { return Json::object(); }
  std::optional<std::string> setDesktopPicture(std::size_t, const std::string&,
                                               const Json&) override {
    return "no desktop";
  }
  std::vector<std::string> installedPictureFolders() override { return {}; }
  // It hears no user and streams nothing; its displays are listed for streams at scale 1.
  std::unique_ptr<platform::InputMonitor> startInputMonitor(platform::InputMonitorHandlers) override {
    return nullptr;
  }
  std::unique_ptr<platform::DesktopSubscription> observeActivations(
      platform::ActivationHandler) override {
    return std::make_unique<platform::DesktopSubscription>();
  }
  // Never locked, no session event; a window capture answers the same picture.
  bool screenLocked() override { return false; }
  std::unique_ptr<platform::DesktopSubscription> observeSessionEvents(
      platform::SessionEventHandler) override {
    return std::make_unique<platform::DesktopSubscription>();
  }
  bool windowCaptureAvailable() override { return true; }
  std::optional<platform::RgbaImage> captureWindow(std::int64_t windowId) override {
    capturedWindows.push_back(windowId);
    return picture;
  }
  bool screenStreamPreflight() override { return true; }
  std::vector<platform::StreamDisplay> streamDisplays() override {
    std::vector<platform::StreamDisplay> listed;
    for (std::size_t i = 0; i < displays.size(); ++i)
      listed.push_back({static_cast<std::uint32_t>(i + 1), displays[i], 1.0});
    return listed;
  }
  Result<std::unique_ptr<platform::ScreenStream>> openScreenStream(
      const platform::ScreenStreamSettings&, platform::ScreenStreamHandlers) override {
    return Error{"the capture fake has no screen stream"};
  }

 private:
  SystemClock clock_;
};

}  // namespace orvanel::engine::testing
