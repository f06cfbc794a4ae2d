// The tray and the notification server of a freedesktop session, read over the session bus
// as a tray host reads them: the StatusNotifierItems that org.kde.StatusNotifierWatcher has
// registered, their menus through com.canonical.dbusmenu, and the owner of
// org.freedesktop.Notifications. Every bus call waits at most kBusTimeoutMs.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop/process_id.h"
#include "platform/desktop/status_items.h"

namespace orvanel::platform::x11 {

// The registered items in the watcher's order, each with its title, icon name (else the
// largest picture of its IconPixmap) and owning process (an item whose properties cannot be
// read keeps empty texts). Nothing when
// `session` is null or no watcher answers.
std::optional<std::vector<StatusItem>> registeredStatusItems(GDBusConnection* session);

// Opens the menu of the registered item `id` as a host does (AboutToShow, then the
// "opened" event on the root, the layout read, then "closed") and answers its visible
// entries. An error text when the item is not registered, names no menu, or the menu does
// not answer.
Result<std::vector<StatusMenuEntry>> openStatusItemMenu(GDBusConnection* session, const std::string& id);

// The process that owns org.freedesktop.Notifications on `session`, when one does.
std::optional<ProcessId> notificationServerProcess(GDBusConnection* session);

// A dbusmenu label as shown: each "_" that marks a mnemonic is dropped, "__" reads "_".
std::string labelWithoutMnemonics(const std::string& label);

}  // namespace orvanel::platform::x11
