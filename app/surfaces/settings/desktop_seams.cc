/*
 * Answers permission questions from the reader's current values and builds the list of running
 * apps from the desktop. No request opens a prompt: it takes a reading and hands it to the
 * completion through the loop.
 */
#include "app/surfaces/settings/desktop_seams.h"

#include <map>

#include "app/core/prefs/preference_store.h"

namespace orvanel::app::surfaces {

Json DesktopSurfacePermissions::flags() {
  return Json{{"microphone", reader_.microphone()},
              {"accessibility", reader_.accessibility()},
              {"screen", reader_.screenRecording()}};
}

void DesktopSurfacePermissions::request(const std::string& name, std::function<void(bool)> completion) {
  bool granted = true;
  if (name == "accessibility") {
    if (trace_) trace_("permission prompt not available: accessibility");
    granted = reader_.accessibility();
  } else if (name == "screen") {
    if (trace_) trace_("permission prompt not available: screen");
    granted = reader_.screenRecording();
  } else if (name == "microphone") {
    // No prompt either: the microphone is there when the sound server can hear one.
    granted = reader_.microphone();
  }
  // Posting means the completion runs after request() has returned, not inside it. The task
  // captures no pointer to this object.
  loop_.post([completion = std::move(completion), granted] { completion(granted); });
}

void DesktopSurfacePermissions::openPrivacy(const std::string& pane) {
  if (trace_) trace_("privacy pane not available: " + pane);
}

std::vector<RunningApp> desktopRunningApps(platform::Desktop& desktop) {
  std::vector<RunningApp> apps;
  std::map<std::string, std::size_t> byBundle;
  for (const platform::RunningApplication& app : desktop.runningApplications()) {
    if (app.terminated || !app.bundleId || app.bundleId->empty() || *app.bundleId == kBundleIdentifier) continue;
    const std::string name = app.name ? *app.name : *app.bundleId;
    // apps.size() is the index the new entry will get if inserted. An index stays valid when
    // push_back reallocates, but not after the sort, which therefore comes last.
    const auto [found, inserted] = byBundle.emplace(*app.bundleId, apps.size());
    if (inserted) {
      apps.push_back({*app.bundleId, name});
    } else {
      apps[found->second].name = name;
    }
  }
  sortByName(apps);
  return apps;
}

}  // namespace orvanel::app::surfaces
