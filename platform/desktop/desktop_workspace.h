// DesktopWorkspace: the desktop's applications (the running list, the frontmost one,
// activation, launching and quitting), default handlers for addresses, the displays'
// pictures, the tray and the notification server. One facet of Desktop (desktop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/input_monitor.h"
#include "platform/desktop/process_id.h"
#include "platform/desktop/status_items.h"

namespace orvanel::platform {

// The workspace's record of a running application.
struct RunningApplication {
  ProcessId pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  bool terminated = false;
  bool active = false;
  bool hidden = false;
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
  // The bundle identifier of what was started or brought forward, when the launcher knows
  // it: the running application that bears it is the launched one, whatever its pid (a
  // launcher script's child, a program handed to a running instance).
  std::optional<std::string> bundleId;
};

// The desktop's workspaces (virtual desktops), as the window manager keeps them: their
// names in order (a workspace without a name has the empty text) and the index of the one
// shown.
struct Workspaces {
  std::vector<std::string> names;
  std::size_t current = 0;
};

class DesktopWorkspace {
 public:
  virtual ~DesktopWorkspace() = default;

  // Applications. The running list is in the workspace's order and leaves out terminated
  // applications; applicationForPid also answers for a terminated one that keeps its record.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> applicationForPid(ProcessId pid) = 0;

  // Asks for the application to be brought to the front, with option names such as
  // "all_windows" or "ignoring_other_apps"; false when the platform refuses. An accepted activation may take
  // effect later.
  virtual bool activateApplication(ProcessId pid, const std::vector<std::string>& options) = 0;

  // Starts the application that `target` names the way `kind` says (an absolute path, a
  // bundle identifier or a name), or brings it forward when it runs already; a started
  // application may show up in the running list only later.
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

  // Workspaces. Nothing when the desktop keeps none (a window manager without them).
  virtual std::optional<Workspaces> workspaces() = 0;
  // Asks for workspace `index` to be shown; false when there is no such workspace or the
  // desktop refuses. An accepted switch may take effect later: workspaces() tells.
  virtual bool showWorkspace(std::size_t index) = 0;

  // The tray (status_items.h): the items its host knows, in the host's order. Nothing when
  // the desktop has no tray to ask (no watcher on the session bus).
  virtual std::optional<std::vector<StatusItem>> statusItems() = 0;
  // Opens the menu of the item `id` (StatusItem::id) as a tray host does and answers its
  // entries as the item shows them now; an error text when the item is gone, has no menu
  // or does not answer.
  virtual Result<std::vector<StatusMenuEntry>> openStatusItemMenu(const std::string& id) = 0;
  // The process that shows the desktop's notifications (on Linux the owner of
  // org.freedesktop.Notifications), when one runs and the desktop can tell.
  virtual std::optional<ProcessId> notificationServer() = 0;

  // Every change of the active application, from Desktop::pump(). Never fails; a backend
  // that cannot tell simply never calls the handler.
  virtual std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler handler) = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class WorkspaceForwarder : public Base {
 public:
  using Base::Base;

  std::vector<RunningApplication> runningApplications() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().runningApplications();
  }
  std::optional<RunningApplication> frontmostApplication() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().frontmostApplication();
  }
  std::optional<RunningApplication> applicationForPid(ProcessId pid) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().applicationForPid(pid);
  }
  bool activateApplication(ProcessId pid, const std::vector<std::string>& options) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().activateApplication(pid, options);
  }
  LaunchOutcome launchApplication(LaunchKind kind, const std::string& target) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().launchApplication(kind, target);
  }
  bool terminateApplication(ProcessId pid) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().terminateApplication(pid);
  }
  bool openURL(const std::string& url) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().openURL(url);
  }
  std::optional<std::string> desktopPicture(std::size_t display) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().desktopPicture(display);
  }
  Json desktopPictureOptions(std::size_t display) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().desktopPictureOptions(display);
  }
  std::optional<std::string> setDesktopPicture(std::size_t display, const std::string& path,
                                               const Json& options) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().setDesktopPicture(display, path, options);
  }
  std::vector<std::string> installedPictureFolders() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().installedPictureFolders();
  }
  std::optional<Workspaces> workspaces() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().workspaces();
  }
  bool showWorkspace(std::size_t index) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().showWorkspace(index);
  }
  std::optional<std::vector<StatusItem>> statusItems() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().statusItems();
  }
  Result<std::vector<StatusMenuEntry>> openStatusItemMenu(const std::string& id) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().openStatusItemMenu(id);
  }
  std::optional<ProcessId> notificationServer() override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().notificationServer();
  }
  std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler handler) override {
    const auto call = this->enterCall(DesktopFacet::kWorkspace);
    return call.desktop().observeActivations(std::move(handler));
  }
};

// This facet of NoDesktop (no_desktop.h): no applications, no activation comes, nothing is
// activated or launched (the launcher does not succeed), no application is quit, no address
// is opened, no display shows a picture and there are no workspaces, no tray and no
// notification server.
template <typename Base>
class NoWorkspace : public Base {
 public:
  using Base::Base;

  std::vector<RunningApplication> runningApplications() override { return {}; }
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  std::optional<RunningApplication> applicationForPid(ProcessId) override { return std::nullopt; }
  bool activateApplication(ProcessId, const std::vector<std::string>&) override { return false; }
  LaunchOutcome launchApplication(LaunchKind, const std::string&) override {
    return LaunchOutcome{LaunchOutcome::Status::kDidNotSucceed, "", std::nullopt, std::nullopt};
  }
  bool terminateApplication(ProcessId) override { return false; }
  bool openURL(const std::string&) override { return false; }
  std::optional<std::string> desktopPicture(std::size_t) override { return std::nullopt; }
  Json desktopPictureOptions(std::size_t) override { return Json::object(); }
  std::optional<std::string> setDesktopPicture(std::size_t, const std::string&,
                                               const Json&) override {
    return "no desktop";
  }
  std::vector<std::string> installedPictureFolders() override { return {}; }
  std::optional<Workspaces> workspaces() override { return std::nullopt; }
  bool showWorkspace(std::size_t) override { return false; }
  std::optional<std::vector<StatusItem>> statusItems() override { return std::nullopt; }
  Result<std::vector<StatusMenuEntry>> openStatusItemMenu(const std::string&) override {
    return Error{"no desktop"};
  }
  std::optional<ProcessId> notificationServer() override { return std::nullopt; }
  std::unique_ptr<DesktopSubscription> observeActivations(ActivationHandler) override {
    return std::make_unique<DesktopSubscription>();
  }
};

}  // namespace orvanel::platform
