// The workspace of the real desktop: launching desktop applications through GIO, opening
// addresses with their default handler, and the desktop picture where the running desktop
// has a setting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::platform::x11 {

// Starts the application through GIO's desktop-app launching: a path names a .desktop file
// (or a program), a bundle identifier a desktop-file id ("org.gnome.Zenity"), a name an
// entry's Name (without regard to case) or its id. The pid is the started program's.
struct Launch {
  LaunchOutcome outcome;
  std::optional<ProcessId> pid;
};
Launch launchDesktopApplication(LaunchKind kind, const std::string& target);

// Hands an absolute URL (a file:// one too) to the default application of its scheme or
// content type, as `gio open` does; false when there is none or it could not start.
bool openWithDefaultApplication(const std::string& url);

// The desktop's picture setting. Known: GNOME's org.gnome.desktop.background (when
// XDG_CURRENT_DESKTOP names GNOME and the schema is installed) and Xfce's xfce4-desktop
// channel of xfconf (when it names XFCE and xfconf answers on the session bus). Every
// display shows the same picture through either. Elsewhere there is none: nothing is read
// and a set is refused.
class PictureSetting {
 public:
  // The setting of the running desktop, named by XDG_CURRENT_DESKTOP of `environment`.
  static PictureSetting forRunningDesktop(const Environment& environment);
  bool available() const { return kind_ != Kind::kNone; }
  std::optional<std::string> picture() const;
  // GNOME: {"picture-options": ...}; Xfce: {"image-style": ...}.
  Json options() const;
  // Nothing when the setting took the picture and reads it back; otherwise why not.
  std::optional<std::string> set(const std::string& path, const Json& options) const;
  // The folders of the desktop's installed pictures that exist.
  static std::vector<std::string> pictureFolders();

 private:
  enum class Kind { kNone, kGnome, kXfce };
  Kind kind_ = Kind::kNone;
};

inline constexpr const char* kNoPictureSetting = "this desktop offers no picture setting";

}  // namespace orvanel::platform::x11
