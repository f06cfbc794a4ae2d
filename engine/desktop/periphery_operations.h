// The operations at the desktop's edges: notifications, speech and Shortcuts (outside
// programs, not the desktop layer), the desktop picture, desktop status and switching,
// input-device status, and the items of the system's menu bar and notification processes.
// Each answers a result envelope and never throws.
#pragma once

#include "base/environment.h"
#include "base/json.h"
#include "engine/core/operation_context.h"
#include "engine/desktop/system_programs.h"

namespace orvanel::engine {

// "notify", "say", "shortcut_list", "shortcut_run".
Json deliverNotification(OperationContext& context, const Json& request);
Json speak(OperationContext& context, const Json& request);
Json shortcutList(OperationContext& context, const Json& request);
Json shortcutRun(OperationContext& context, const Json& request);
// "shortcut_run" with its folder taken from `environment` and the engine's `folders`, and
// its program run by `runner`.
Json shortcutRunWith(const Environment& environment, const ProgramFolders& folders,
                     const Json& request, const ProgramRunner& runner);

// "wallpaper_set": one picture on every display, read back, the previous ones put back
// when a display refuses or the read-back fails.
Json wallpaperSet(OperationContext& context, const Json& request);

// "desktop_status", "desktop_switch" (the control-arrow chord through `key`), "hid_status".
Json desktopStatus(OperationContext& context, const Json& request);
Json desktopSwitch(OperationContext& context, const Json& request);
Json hidStatus(OperationContext& context, const Json& request);

// "tray": a breadth-first walk of the system's status processes, then the tray host's
// items (a themed icon by name, a drawn one as a PNG data URL). "notifications": each window
// of a notification process as one notification, {"title", "body"}.
Json trayItems(OperationContext& context, const Json& request);
Json notificationItems(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
