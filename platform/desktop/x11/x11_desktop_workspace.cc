// The workspace calls of the X11 desktop: running applications from the window manager's
// client list and the accessibility bus, activation through the window manager, launches,
// default handlers and the desktop picture through GIO (x11_workspace.h).
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "platform/desktop/x11/desktop_files.h"
#include "platform/desktop/x11/x11_workspace.h"

namespace orvanel::platform::x11 {

std::vector<RunningApplication> X11Desktop::collectApplications(std::optional<ProcessId> only) {
  // A burst of typed keys asks again and again: it keeps the whole list for its length.
  FocusBurst* burst = focusBurst();
  if (burst == nullptr) return scanApplications(only);
  if (!burst->applications) burst->applications = scanApplications(std::nullopt);
  if (!only) return *burst->applications;
  std::vector<RunningApplication> found;
  for (const RunningApplication& record : *burst->applications) {
    if (record.pid == *only) found.push_back(record);
  }
  return found;
}

std::vector<RunningApplication> X11Desktop::scanApplications(std::optional<ProcessId> only) {
  std::map<ProcessId, RunningApplication> byPid;
  std::vector<ProcessId> order;
  std::map<ProcessId, std::pair<int, int>> windowsHidden;  // pid → (windows, hidden ones)
  std::map<ProcessId, std::string> classByPid;
  std::map<ProcessId, std::string> gtkIdByPid;
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  std::optional<std::int64_t> activePid;
  if (active) activePid = windows_->windowPid(*active);

  auto entry = [&](ProcessId pid) -> RunningApplication& {
    auto [it, fresh] = byPid.try_emplace(pid);
    if (fresh) {
      it->second.pid = pid;
      order.push_back(pid);
    }
    return it->second;
  };
  if (const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows()) {
    for (const ClientWindow& window : *clients) {
      if (!window.pid) continue;
      const auto pid = static_cast<ProcessId>(*window.pid);
      if (only && pid != *only) continue;
      entry(pid);
      auto& counts = windowsHidden[pid];
      ++counts.first;
      if (window.hidden) ++counts.second;
      if (window.wmClass && !classByPid.count(pid)) classByPid[pid] = *window.wmClass;
      if (window.gtkApplicationId && !gtkIdByPid.count(pid)) gtkIdByPid[pid] = *window.gtkApplicationId;
    }
  }
  if (accessibility_->joined) {
    takeIn();
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    GErrorHolder countError;
    const gint count =
        desktop.get() == nullptr ? 0 : atspi_accessible_get_child_count(desktop.get(), countError.out());
    for (gint i = 0; i < count; ++i) {
      GErrorHolder error;
      GObjectRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
      if (error || app.get() == nullptr) continue;
      setCacheMaskFor(app.get());
      const std::optional<ProcessId> pid = accessibility_->pidOf(app.get());
      // Only the process asked about is read: asking another application its name makes
      // libatspi fetch that application's whole accessibility cache.
      if (!pid || (only && *pid != *only)) continue;
      GErrorHolder nameError;
      std::string name = takeString(atspi_accessible_get_name(app.get(), nameError.out()));
      RunningApplication& record = entry(*pid);
      if (!nameError && !name.empty()) {
        Accessibility::KnownName& known = accessibility_->nameByPid[*pid];
        if (known.name != name || !known.started) known = {processStartTicks(*pid), name};
        record.name = std::move(name);
      }
    }
  }
  std::vector<RunningApplication> running;
  for (ProcessId pid : order) {
    RunningApplication record = byPid[pid];
    if (!record.name) {
      // The name it gave before, while it is the same process.
      const auto known = accessibility_->nameByPid.find(pid);
      if (known != accessibility_->nameByPid.end()) {
        if (known->second.started && known->second.started == processStartTicks(pid)) {
          record.name = known->second.name;
        } else {
          accessibility_->nameByPid.erase(known);
        }
      }
    }
    const auto wmClass = classByPid.find(pid);
    if (!record.name && wmClass != classByPid.end()) record.name = wmClass->second;
    const auto gtkId = gtkIdByPid.find(pid);
    record.bundleId = desktopFileIdFor(pid, wmClass != classByPid.end()
                                                ? std::optional<std::string>(wmClass->second)
                                                : std::nullopt,
                                       gtkId != gtkIdByPid.end()
                                           ? std::optional<std::string>(gtkId->second)
                                           : std::nullopt,
                                       environment_, options_.dataHome);
    record.active = activePid && *activePid == pid;
    const auto counts = windowsHidden.find(pid);
    record.hidden = counts != windowsHidden.end() && counts->second.first > 0 &&
                    counts->second.first == counts->second.second;
    running.push_back(std::move(record));
  }
  return running;
}

std::vector<RunningApplication> X11Desktop::runningApplications() { return collectApplications(); }

std::optional<RunningApplication> X11Desktop::frontmostApplication() {
  // Outside a burst of typed keys only the owner of the active window is read.
  std::optional<ProcessId> only;
  if (focusBurst() == nullptr) {
    const std::optional<std::uint64_t> active = windows_->activeWindow();
    const std::optional<std::int64_t> pid = active ? windows_->windowPid(*active) : std::nullopt;
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<ProcessId>::max()) return std::nullopt;
    only = static_cast<ProcessId>(*pid);
  }
  for (const RunningApplication& record : collectApplications(only)) {
    if (record.active) return record;
  }
  return std::nullopt;
}

std::optional<RunningApplication> X11Desktop::applicationForPid(ProcessId pid) {
  for (const RunningApplication& record : collectApplications(pid)) {
    if (record.pid == pid) return record;
  }
  return std::nullopt;
}

// ---- Windows of a process ----------------------------------------------------------------

std::optional<std::uint64_t> X11Desktop::clientWindowFor(ProcessId pid, const std::string& title) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return std::nullopt;
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid && window.title.value_or("") == title) return window.id;
  }
  return std::nullopt;
}

bool X11Desktop::drawnOnX(ProcessId pid, const std::string& title, const Rect& frame) {
  Accessibility& a = *accessibility_;
  const MonotonicTime now = clock_.monotonicNow();
  if (!a.clientsDrawn || now - a.clientsDrawn->at >= kReadAheadValid)
    a.clientsDrawn = Accessibility::Clients{windows_->clientWindows(), now};
  const std::optional<std::vector<ClientWindow>>& clients = a.clientsDrawn->windows;
  if (!clients) return true;
  // Toolkits report a window with or without the window manager's decorations, GTK's with
  // its shadow: a frame this close to a window's is that window.
  constexpr double kNear = 64;
  auto near = [&](const Rect& other) {
    return std::abs(frame.x - other.x) <= kNear && std::abs(frame.y - other.y) <= kNear &&
           std::abs(frame.x + frame.width - other.x - other.width) <= kNear &&
           std::abs(frame.y + frame.height - other.y - other.height) <= kNear;
  };
  bool processHasWindows = false;
  for (const ClientWindow& window : *clients) {
    if (window.pid != pid) continue;
    processHasWindows = true;
    if (!window.viewable || window.hidden) continue;
    if ((!title.empty() && window.title.value_or("") == title) || near(window.frame)) return true;
  }
  if (!processHasWindows) return true;
  const double centreX = frame.x + frame.width / 2;
  const double centreY = frame.y + frame.height / 2;
  for (const Rect& unmanaged : windows_->viewableUnmanagedWindows()) {
    if (centreX >= unmanaged.x && centreX < unmanaged.x + unmanaged.width &&
        centreY >= unmanaged.y && centreY < unmanaged.y + unmanaged.height) {
      return true;
    }
  }
  return false;
}

bool X11Desktop::awaitActive(ProcessId pid, std::uint64_t window) {
  // A window that was just mapped may still take the focus for itself after the window
  // manager has handled the request (its toolkit presents it late under load): the request
  // is repeated while the process has not got it.
  constexpr Duration kAskAgain = std::chrono::milliseconds(250);
  MonotonicTime askedAt = clock_.monotonicNow();
  const MonotonicTime until = askedAt + kWindowManager;
  while (true) {
    // The window manager names the active window before the X server moves the keyboard
    // focus there: both are waited for.
    const std::optional<std::uint64_t> active = windows_->activeWindow();
    if (active && windows_->windowPid(*active) == pid && windows_->hasInputFocus(*active)) return true;
    const MonotonicTime now = clock_.monotonicNow();
    if (now >= until) return false;
    if (now - askedAt >= kAskAgain) {
      (void)windows_->activate(window);
      askedAt = now;
    }
    clock_.sleepFor(kWindowManagerPoll);
  }
}

bool X11Desktop::focusProcess(ProcessId pid) {
  // Within a burst the focus verified for the process holds until the X server reports
  // anything that may have moved it. The server was asked outright when the burst began
  // (focusBurst settles the watch); since then each key typed has waited until the server
  // took it (X11Input::type), and the server writes out the events it made before that
  // answer along with it, so the events already received tell without another round trip.
  FocusBurst* burst = focusBurst();
  if (burst != nullptr && burst->focusedPid == pid && focusWatch_->quiet(false)) return true;
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  bool focused = active && windows_->windowPid(*active) == pid && windows_->hasInputFocus(*active);
  if (!focused) focused = activateApplication(pid, {});
  if (focused && burst != nullptr) burst->focusedPid = pid;
  return focused;
}

std::optional<std::string> X11Desktop::keyboardHeldElsewhere(ProcessId pid, const Element& window) {
  if (!focusWatch_) return std::nullopt;
  const std::string grabbed =
      "another client holds the keyboard grabbed, as a prompt or an open menu does; X does not "
      "tell which window";
  // Within a burst the windows are not asked again while the X server reports no focus event
  // and no change of the active window since the last answer. A grab is looked for before
  // every key all the same: the focus events of another client's grab (a prompt's) may still
  // be on their way when the key is sent, while the look asks the server itself; the look's
  // own focus events leave the burst running.
  FocusBurst* burst = focusBurst();
  if (burst != nullptr && burst->keyboardFreeFor == std::pair{pid, window.identity()} &&
      focusWatch_->quiet(false)) {
    if (focusWatch_->keyboardGrabbedElsewhere()) return grabbed;
    // The look read what the server had told meanwhile: a move seen there (a prompt that
    // took the focus before it grabbed) is looked at in full, never taken as the window
    // verified before.
    if (focusWatch_->quiet(false)) return std::nullopt;
  }
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  auto titleOf = [&](std::uint64_t id) {
    if (clients) {
      for (const ClientWindow& client : *clients) {
        if (client.id == id) return client.title.value_or("");
      }
    }
    return std::string();
  };
  auto named = [&](std::uint64_t id, std::int64_t owner) {
    return "the window \"" + titleOf(id) + "\" of process " + std::to_string(owner) +
           " is the active one";
  };
  if (const std::optional<std::uint64_t> active = windows_->activeWindow()) {
    const std::optional<std::int64_t> owner = windows_->windowPid(*active);
    if (owner && *owner != pid) return named(*active, *owner);
    // Another client may have set the X focus itself: the window manager names that window
    // active only once it has read the focus events, while the server already sends it the
    // keys.
    if (owner && clients && !windows_->hasInputFocus(*active)) {
      for (const ClientWindow& client : *clients) {
        if (client.pid && *client.pid != pid && windows_->hasInputFocus(client.id)) {
          return named(client.id, *client.pid);
        }
      }
    }
    // Another window of the process itself (a dialog it opened) takes the keys meant for the
    // target's window just as well.
    if (const Resolved target = resolve(window); target.error == kAXErrorSuccess && target.accessible != nullptr) {
      const std::optional<std::uint64_t> own =
          clientWindowFor(pid, takeString(atspi_accessible_get_name(target.accessible, nullptr)));
      if (own && *own != *active) return named(*active, owner.value_or(pid));
    }
  }
  if (focusWatch_->keyboardGrabbedElsewhere()) return grabbed;
  if (burst != nullptr) burst->keyboardFreeFor = std::pair{pid, window.identity()};
  return std::nullopt;
}

bool X11Desktop::activateApplication(ProcessId pid, const std::vector<std::string>& options) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return false;
  std::vector<std::uint64_t> own;  // front to back
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid) own.push_back(window.id);
  }
  if (own.empty()) return false;
  if (std::find(options.begin(), options.end(), "all_windows") != options.end()) {
    for (auto it = own.rbegin(); it + 1 != own.rend(); ++it) windows_->activate(*it);
  }
  if (!windows_->activate(own.front())) return false;
  return awaitActive(pid, own.front());
}

LaunchOutcome X11Desktop::launchApplication(LaunchKind kind, const std::string& target) {
  const std::optional<std::string> bundleId =
      kind == LaunchKind::kBundleId ? std::optional<std::string>(target)
      : kind == LaunchKind::kPath   ? desktopIdOfPath(target)
                                    : std::nullopt;
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const RunningApplication& record : collectApplications()) {
    const bool matches = (bundleId && record.bundleId && same(*record.bundleId, *bundleId)) ||
                         (kind == LaunchKind::kName && record.name && same(*record.name, target));
    if (!matches) continue;
    (void)activateApplication(record.pid, {});
    return LaunchOutcome{LaunchOutcome::Status::kStarted, "", record.pid, record.bundleId};
  }
  Launch launched = launchDesktopApplication(kind, target);
  lastLaunchedPid_ = launched.pid;
  return launched.outcome;
}

bool X11Desktop::terminateApplication(ProcessId pid) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return false;
  bool asked = false;
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid) asked = windows_->close(window.id) || asked;
  }
  return asked;
}

bool X11Desktop::openURL(const std::string& url) { return openWithDefaultApplication(url); }

std::optional<std::string> X11Desktop::desktopPicture(std::size_t display) {
  if (display >= windows_->displayBounds().size()) return std::nullopt;
  return PictureSetting::forRunningDesktop(environment_).picture();
}

Json X11Desktop::desktopPictureOptions(std::size_t display) {
  if (display >= windows_->displayBounds().size()) return Json::object();
  return PictureSetting::forRunningDesktop(environment_).options();
}

std::optional<std::string> X11Desktop::setDesktopPicture(std::size_t display, const std::string& path,
                                                         const Json& options) {
  if (display >= windows_->displayBounds().size()) return std::string("no such display");
  return PictureSetting::forRunningDesktop(environment_).set(path, options);
}

std::vector<std::string> X11Desktop::installedPictureFolders() { return PictureSetting::pictureFolders(); }

std::optional<Workspaces> X11Desktop::workspaces() {
  std::optional<std::vector<std::string>> names = windows_->desktopNames();
  if (!names) return std::nullopt;
  Workspaces workspaces;
  workspaces.names = std::move(*names);
  workspaces.current = std::min(windows_->currentDesktop().value_or(0), workspaces.names.size() - 1);
  return workspaces;
}

bool X11Desktop::showWorkspace(std::size_t index) {
  const std::optional<std::vector<std::string>> names = windows_->desktopNames();
  if (!names || index >= names->size()) return false;
  return windows_->showDesktop(index);
}

}  // namespace orvanel::platform::x11
