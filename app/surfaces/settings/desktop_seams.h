// The settings' and onboarding's view of this desktop: the permission flags of the app's one
// permission reader, the requests this system offers, and the running applications the
// history may exclude.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/ports/neighbours.h"
#include "app/surfaces/data/settings_payload.h"
#include "app/surfaces/settings/settings_window.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app::surfaces {

// Linux has no per-app microphone consent and no prompt for accessibility or screen capture:
// a microphone request answers true, the others write a trace line and answer the current
// reading. No privacy pane exists either; opening one writes a trace line.
class DesktopSurfacePermissions final : public SurfacePermissions {
 public:
  // `reader` and `loop` must outlive this object.
  DesktopSurfacePermissions(ports::PermissionsPort& reader, MainLoop& loop, Trace trace)
      : reader_(reader), loop_(loop), trace_(std::move(trace)) {}
  Json flags() override;
  void request(const std::string& name, std::function<void(bool)> completion) override;
  void openPrivacy(const std::string& pane) override;

 private:
  ports::PermissionsPort& reader_;
  MainLoop& loop_;
  Trace trace_;
};

// The desktop's running applications that are not terminated and have a bundle identifier
// other than the app's own, keyed by identifier (a later one renames an earlier one), named
// by their name or else their identifier, sorted by name.
std::vector<RunningApp> desktopRunningApps(platform::Desktop& desktop);

}  // namespace orvanel::app::surfaces
