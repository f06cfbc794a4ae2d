// Which desktop entry an X11 application was started from: its id (the .desktop file's
// name without the suffix) serves as the application's bundle identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "platform/desktop/desktop.h"

namespace orvanel::platform::x11 {

// The folders holding desktop entries, most important first: `dataHome`/applications (the
// user's data home as the opener of the desktop resolved it; left out when empty) then each
// of $XDG_DATA_DIRS (by default /usr/local/share:/usr/share) with /applications, that
// variable read from `environment`.
std::vector<std::string> applicationFolders(const Environment& environment, const std::string& dataHome);

// The id of the desktop entry whose StartupWMClass is `wmClass`, else whose file name is
// `wmClass` (compared without regard to case), searched in `folders` in order.
std::optional<std::string> desktopIdForClass(const std::vector<std::string>& folders,
                                             const std::string& wmClass);

// The StartupWMClass of a desktop entry's text (its [Desktop Entry] group); nothing when
// the entry declares none.
std::optional<std::string> startupWMClassOf(std::string_view entryText);

// The value of `name` in a process's environment block (NUL-separated NAME=value entries,
// as /proc/PID/environ holds it); nothing when absent.
std::optional<std::string> environmentValueOf(std::string_view block, std::string_view name);

// The id of a desktop file path ("/usr/share/applications/org.gnome.Zenity.desktop" →
// "org.gnome.Zenity"); nothing when the name does not end in ".desktop".
std::optional<std::string> desktopIdOfPath(const std::string& path);

// The application's bundle identifier: the desktop entry named by the process's
// GIO_LAUNCHED_DESKTOP_FILE (which a launched program's children inherit), else its GTK
// application id (_GTK_APPLICATION_ID, the name of its entry), else the entry matching its
// window class, else the window class itself; nothing without any of them. The folders
// searched are applicationFolders(environment, dataHome).
std::optional<std::string> desktopFileIdFor(ProcessId pid, const std::optional<std::string>& wmClass,
                                            const std::optional<std::string>& gtkApplicationId,
                                            const Environment& environment, const std::string& dataHome);

}  // namespace orvanel::platform::x11
