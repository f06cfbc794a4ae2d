// Backend selection: exactly one backend per process, never a silent fallback.
#include "platform/desktop/desktop_selection.h"

#include "platform/desktop/no_desktop.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"
#include "platform/desktop/x11/x11_desktop_module.h"

namespace orvanel::platform {
namespace {

// The real desktop comes from its module, loaded only when a process chooses it.
Result<std::unique_ptr<Desktop>> openX11Desktop(const std::string& display,
                                                const Environment& environment,
                                                const DesktopOptions& options) {
  Result<const X11DesktopModule*> module = x11DesktopModule();
  if (!module.ok()) return Error{module.error()};
  return module.value()->open(display, environment, options);
}

}  // namespace

Result<std::unique_ptr<Desktop>> desktopFromEnvironment(const Environment& environment,
                                                        const DesktopOptions& options) {
  const std::string choice = lookup(environment, "ORVANEL_DESKTOP").value_or("");
  if (choice == "none") return std::unique_ptr<Desktop>(std::make_unique<NoDesktop>());
  const std::string display = lookup(environment, "DISPLAY").value_or("");
  if (choice.empty()) {
    // The real desktop where an X server answers; otherwise (no DISPLAY, a Wayland-only
    // session, a display that is gone) no desktop.
    if (!display.empty()) {
      Result<std::unique_ptr<Desktop>> desktop = openX11Desktop(display, environment, options);
      if (desktop.ok()) return std::move(desktop).value();
    }
    return std::unique_ptr<Desktop>(std::make_unique<NoDesktop>());
  }
  if (choice == "x11") {
    if (display.empty()) return Error{"ORVANEL_DESKTOP is x11 but DISPLAY is not set"};
    Result<std::unique_ptr<Desktop>> desktop = openX11Desktop(display, environment, options);
    if (!desktop.ok()) return Error{"ORVANEL_DESKTOP is x11 but " + desktop.error()};
    return std::move(desktop).value();
  }
  constexpr std::string_view kSimPrefix = "sim:";
  if (!choice.starts_with(kSimPrefix)) {
    return Error{"ORVANEL_DESKTOP must be none, x11 or sim: followed by an absolute scene path, not " +
                 choice};
  }
  const std::string scenePath = choice.substr(kSimPrefix.size());
  if (!scenePath.starts_with("/")) {
    return Error{"ORVANEL_DESKTOP names a scene by a relative path: " + scenePath};
  }
  const std::string logSetting = lookup(environment, "ORVANEL_DESKTOP_LOG").value_or("");
  if (!logSetting.empty() && !logSetting.starts_with("/")) {
    return Error{"ORVANEL_DESKTOP_LOG must be an absolute path, not " + logSetting};
  }
  const std::optional<std::string> logPath =
      logSetting.empty() ? std::nullopt : std::optional<std::string>(logSetting);
  Result<sim::SceneModel> scene = sim::loadScene(scenePath);
  if (!scene.ok()) return Error{scene.error()};
  Result<std::unique_ptr<sim::SimDesktop>> desktop =
      sim::SimDesktop::create(std::move(scene).value(), logPath);
  if (!desktop.ok()) return Error{desktop.error()};
  return std::unique_ptr<Desktop>(std::move(desktop).value());
}

}  // namespace orvanel::platform
