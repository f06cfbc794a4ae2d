// DesktopPermissions: what the desktop lets this process do, asked without a prompt.
// The backend is chosen by ORVANEL_DESKTOP; `none` (the default) means no desktop.
#pragma once

#include <memory>
#include <string_view>

namespace orvanel::platform {

class DesktopPermissions {
 public:
  virtual ~DesktopPermissions() = default;
  // Whether the process may read and drive other applications' accessibility trees.
  virtual bool accessibilityTrusted() const = 0;
  // Whether screen capture is already permitted.
  virtual bool screenCaptureAllowed() const = 0;
};

// The permissions of the desktop named by an ORVANEL_DESKTOP value. Every value names
// the `none` desktop until other backends exist.
std::unique_ptr<DesktopPermissions> desktopPermissionsFor(std::string_view desktop);

}  // namespace orvanel::platform
